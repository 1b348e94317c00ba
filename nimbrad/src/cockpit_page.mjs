// The daemon's pages: the cockpit, put together from its files (cockpit/), and the short pages
// that say why it is not shown.

import { COCKPIT_CSS, COCKPIT_HTML, COCKPIT_JS, COCKPIT_STATUS_JS } from '#resources';

/** `template` with each {{name}} replaced by values[name], in one pass: inserted text is not read again. */
export function fillTemplate(template, values) {
  return template.replace(/\{\{(\w+)\}\}/g, (marker, name) => {
    if (!Object.hasOwn(values, name)) throw new Error(`no value for ${marker}`);
    return values[name];
  });
}

/** The status decision as the page runs it: its function, without the export of its module. */
function statusFunctionSource(moduleText) {
  const start = moduleText.indexOf('function cockpitStatus(');
  if (start < 0) throw new Error('cockpit_status.js holds no cockpitStatus function');
  return moduleText.slice(start).trimEnd();
}

const PAGE_STYLE = `\n${COCKPIT_CSS}`;
const PAGE_SCRIPT = fillTemplate(COCKPIT_JS, { cockpitStatus: statusFunctionSource(COCKPIT_STATUS_JS) });

export function cockpitPage(nonce) {
  return fillTemplate(COCKPIT_HTML, { nonce, style: COCKPIT_CSS, script: PAGE_SCRIPT });
}

export function messagePage(title, text, nonce) {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>${title}</title>
<style nonce="${nonce}">${PAGE_STYLE} main{padding-top:64px;max-width:640px}</style></head>
<body><main><h1>${title}</h1><p class="muted">${text}</p></main></body></html>
`;
}

export const SIGNED_OUT_TITLE = 'Nimbra cockpit';
export const SIGNED_OUT_TEXT = 'This page needs a sign-in. Open the cockpit from Brisel.';
export const STALE_LINK_TEXT = 'This sign-in link has expired or was already used. Open the cockpit from Brisel.';
