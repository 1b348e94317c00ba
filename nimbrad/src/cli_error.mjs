// A command-line failure: what a command tells the user on standard error, and its exit status.

/** A command-line failure: a message on standard error and an exit status. */
export class CliError extends Error {
  constructor(message, status = 1) {
    super(message);
    this.status = status;
  }
}
