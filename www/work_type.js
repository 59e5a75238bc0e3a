// The work type from the chosen file's content, and the choices the program
// remembers between runs (the last work type and speller, through the shell's
// bound methods; the window's size the shell keeps itself).
//
// The content decides: an XML document's root element (xmeml: Premiere,
// fcpxml: Final Cut), a SAMI header, or SubRip's numbered cues with their
// "-->" time lines. Only where the content says nothing does the file's
// extension decide. The user can still pick another type before choosing a
// file; choosing one sets the type from it.
(function () {
  'use strict';

  // Enough of the file to see its first element or first cues.
  const HEAD_BYTES = 64 * 1024;
  const EXTENSIONS = { xml: 'app', fcpxml: 'fcp', smi: 'smi', sami: 'smi', srt: 'srt' };

  function decodeHead(bytes) {
    if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) {
      return new TextDecoder('utf-16le').decode(bytes.subarray(2));
    }
    if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) {
      return new TextDecoder('utf-16be').decode(bytes.subarray(2));
    }
    // UTF-8 or EUC-KR: the signs looked for are ASCII in both.
    return new TextDecoder('utf-8').decode(bytes).replace(/^\uFEFF/, '');
  }

  // The first element's name, past the declaration, comments, doctype and
  // processing instructions; null when the text does not start as XML.
  function rootElement(text) {
    let rest = text.replace(/^\s+/, '');
    for (;;) {
      if (rest.startsWith('<?')) {
        const end = rest.indexOf('?>');
        if (end < 0) return null;
        rest = rest.substring(end + 2);
      } else if (rest.startsWith('<!--')) {
        const end = rest.indexOf('-->');
        if (end < 0) return null;
        rest = rest.substring(end + 3);
      } else if (rest.startsWith('<!')) {
        const end = rest.indexOf('>');
        if (end < 0) return null;
        rest = rest.substring(end + 1);
      } else {
        break;
      }
      rest = rest.replace(/^\s+/, '');
    }
    const m = /^<([A-Za-z_][\w.:-]*)/.exec(rest);
    return m ? m[1] : null;
  }

  const SRT_TIME = /^\s*\d+:\d{1,2}:\d{1,2}[,.]\d{1,3}\s*-->\s*\d+:\d{1,2}:\d{1,2}[,.]\d{1,3}/;

  // The type the content names, or null.
  function fromContent(text) {
    const root = rootElement(text);
    if (root === 'xmeml') return 'app';
    if (root === 'fcpxml') return 'fcp';
    if (/<sami[\s>]/i.test(text.substring(0, 4096)) || (root && root.toLowerCase() === 'sami')) return 'smi';
    if (/<sync\s[^>]*start\s*=/i.test(text)) return 'smi';
    // SubRip: a cue number alone on its line, then its time line.
    const lines = text.split(/\r\n|\r|\n/);
    for (let i = 0; i + 1 < lines.length && i < 200; i++) {
      if (/^\s*\d+\s*$/.test(lines[i]) && SRT_TIME.test(lines[i + 1])) return 'srt';
    }
    return null;
  }

  function fromName(name) {
    const dot = String(name).lastIndexOf('.');
    if (dot < 0) return null;
    return EXTENSIONS[String(name).substring(dot + 1).toLowerCase()] || null;
  }

  // A text that looks like another kind of XML names no type even with an
  // .xml extension: the readers would find nothing in it.
  function detect(text, name) {
    const byContent = fromContent(text);
    if (byContent) return byContent;
    const root = rootElement(text);
    if (root !== null) return null;
    return fromName(name);
  }

  async function detectFile(file) {
    const buffer = await file.slice(0, HEAD_BYTES).arrayBuffer();
    return detect(decodeHead(new Uint8Array(buffer)), file.name);
  }

  const api = { detect, detectFile, fromContent, fromName, rootElement, decodeHead };
  if (typeof module !== 'undefined') {
    module.exports = api;
    return;
  }

  // ---- the page: the radios and the remembered choices ------------------

  function bound(name) {
    const app = window.zarvo && window.zarvo.App;
    return app && typeof app[name] === 'function' ? app[name].bind(app) : null;
  }

  function remember(name, value) {
    const set = bound('SetPreference');
    if (set) set(name, value).catch(() => {});
  }

  // Set while the remembered choices are put back: they are not saved again.
  let restoring = false;

  // Checks the radio of `type` as a click would (its label follows), unless
  // it is checked already.
  function setType(type) {
    const radio = document.querySelector('input[name="work-type"][value="' + type + '"]');
    if (!radio || radio.checked) return;
    radio.checked = true;
    radio.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // At start: the choices of the last run.
  async function restore() {
    const get = bound('Preferences');
    if (!get) return;
    let prefs;
    try {
      prefs = JSON.parse(await get());
    } catch (e) {
      return;
    }
    restoring = true;
    try {
      if (prefs && prefs.workType) setType(prefs.workType);
      if (prefs && prefs.speller && window.ZarvoSpeller) window.ZarvoSpeller.choose(prefs.speller);
    } finally {
      restoring = false;
    }
  }

  document.addEventListener('change', (e) => {
    const t = e.target;
    if (!t || t.type !== 'radio' || restoring) return;
    if (t.name === 'work-type') remember('workType', t.value);
    if (t.name === 'speller') remember('speller', t.value);
  });

  window.ZarvoWorkType = Object.assign(api, { setType });
  restore();
})();
