// The cockpit's status decision, shared by the page (its source is put into the page's script,
// without the export) and the tests that import it.

/**
 * What the cockpit's status cards, buttons and banners say, from the last state it received
 * (`s`, or null before the first), how its latest request went (`contact.kind`: 'ok', 'lost'
 * when it got no answer or one that was not OK, 'signed-out'; `contact.detail`, `contact.since`:
 * the time of the last good answer as text), whether an action runs (`busy`) and the failure of
 * the last action (`actionError`, or ''). Out of contact it claims neither a fresh heartbeat nor
 * an armed or halted agent. The page runs this function's own source, so it uses nothing but its
 * arguments.
 */
export function cockpitStatus(s, contact, busy, actionError) {
  if (contact.kind !== 'ok' || s === null) {
    const signedOut = contact.kind === 'signed-out';
    const since = contact.since ? ' since ' + contact.since : '';
    return {
      problem: signedOut
        ? 'Your cockpit session has ended. Open the cockpit from Brisel.'
        : 'Lost contact with the agent (' + (contact.detail || 'no answer') + '). ' +
          (s === null ? 'Nothing is known about it yet.' : 'The figures below may be out of date.'),
      notice: actionError,
      pulse: '—',
      pulseDot: 'dot lost',
      pulseNote: signedOut ? 'Signed out' : 'No contact' + since,
      ks: 'Unknown',
      ksClass: 'mid',
      ksNote: signedOut ? 'Sign in again to see it' : 'Not known without contact',
      // A kill is still worth trying while out of contact; a re-arm needs a known state.
      killDisabled: busy || signedOut,
      rearmDisabled: true,
      updated: signedOut ? 'Signed out' : 'Lost contact' + (contact.since ? ' · last update ' + contact.since : ''),
    };
  }
  const ks = s.kill_switch;
  return {
    problem: s.problem ? '⚠ ' + s.problem : '',
    notice: actionError || (s.warning ? 'Not saved: ' + s.warning : ''),
    pulse: s.pulse_age_s + 's',
    pulseDot: s.ok ? 'dot' : 'dot stale',
    pulseNote: s.ok ? 'Heartbeat fresh' : 'Heartbeat stale',
    ks: ks.engaged ? 'Halted' : 'Armed',
    ksClass: 'mid ' + (ks.engaged ? 'down' : 'up'),
    ksNote: ks.engaged ? 'No new entries' + (ks.source ? ' · ' + ks.source : '') : 'Taking new entries',
    killDisabled: busy || ks.engaged,
    rearmDisabled: busy || !ks.engaged,
    updated: 'Updated ' + contact.since,
  };
}
