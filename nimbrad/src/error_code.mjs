// The system error code of a failed operation, as the agent reports it.

/** The system error code of a failed file operation (EACCES, EROFS…), or "error". */
export function errorCode(err) {
  return typeof err?.code === 'string' && /^E[A-Z0-9_]{1,30}$/.test(err.code) ? err.code : 'error';
}
