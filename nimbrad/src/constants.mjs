// What several parts of the agent share: its version, its files in the agent home, its address
// and the words a kill switch's source may be.

export const VERSION = '1.0.0';
export const DEFAULT_PORT = 8754;
export const CONFIG_FILE = 'config.json';
export const STATE_FILE = 'state.json';
export const PID_FILE = 'daemon.pid';
export const LOOPBACK = '127.0.0.1';
export const SOURCE_WORD = /^[A-Za-z][A-Za-z0-9_-]{0,31}$/;
