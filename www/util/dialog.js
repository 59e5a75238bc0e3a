// The one builder of the page's boxes and panels (the message box, the
// confirmation box, the long check's panels) and the keyboard behaviour they
// share.
//
// Keys: while a box is open the keyboard belongs to the topmost one: focus stays on its buttons
// (Tab and Shift+Tab go round them), Enter presses the focused button, Escape
// presses the box's cancel button, and no key reaches the page behind it.
// When the last box closes, the focus goes back where it was before the first.
const ModalKeys = (() => {
  const open = []; // {overlay, buttons, cancel}, the topmost last
  let focusBefore = null;
  // Enter answers on key down; its key up must not land in the element that
  // gets the focus back (an edit field turns Enter into a line-break sign).
  let swallowEnterUp = false;

  const top = () => open[open.length - 1];

  function focusInside(entry) {
    const active = document.activeElement;
    if (active && entry.buttons.includes(active)) return;
    entry.buttons[0].focus();
  }

  function onKeyDown(e) {
    const entry = top();
    if (!entry) return;
    if (e.key === 'Tab') {
      const at = entry.buttons.indexOf(document.activeElement);
      const step = e.shiftKey ? -1 : 1;
      const next = at < 0 ? 0 : (at + step + entry.buttons.length) % entry.buttons.length;
      entry.buttons[next].focus();
    } else if (e.key === 'Enter') {
      if (!e.repeat) {
        swallowEnterUp = true;
        const active = document.activeElement;
        (entry.buttons.includes(active) ? active : entry.buttons[0]).click();
      }
    } else if (e.key === 'Escape') {
      if (!e.repeat) entry.cancel.click();
    } else if (e.key === ' ' && entry.buttons.includes(document.activeElement)) {
      return; // a button's own activation key
    }
    e.preventDefault();
    e.stopPropagation();
  }

  function onKeyUp(e) {
    if (e.key === 'Enter' && swallowEnterUp) {
      swallowEnterUp = false;
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    const entry = top();
    if (entry && !entry.overlay.contains(e.target)) {
      e.preventDefault();
      e.stopPropagation();
    }
  }

  function onFocusIn(e) {
    const entry = top();
    if (entry && !entry.overlay.contains(e.target)) focusInside(entry);
  }

  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('keypress', (e) => {
    if (top()) {
      e.preventDefault();
      e.stopPropagation();
    }
  }, true);
  document.addEventListener('keyup', onKeyUp, true);
  document.addEventListener('focusin', onFocusIn, true);

  return {
    // Called once the overlay is in the document. `buttons` in tab order, the
    // first one taking the focus; `cancel` is what Escape presses; `before` is
    // the element that had the focus when the box began to show.
    add(overlay, buttons, cancel, before) {
      if (open.length === 0) focusBefore = before && before !== document.body ? before : null;
      const entry = { overlay, buttons, cancel };
      open.push(entry);
      buttons[0].focus();
    },
    remove(overlay) {
      const at = open.findIndex((entry) => entry.overlay === overlay);
      if (at < 0) return;
      open.splice(at, 1);
      if (open.length > 0) {
        focusInside(top());
        return;
      }
      const back = focusBefore;
      focusBefore = null;
      if (back && back.isConnected && !back.disabled && typeof back.focus === 'function') back.focus();
      else if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
    },
  };
})();
window.ModalKeys = ModalKeys;

// Builds a box and shows it, as the last child of the page body:
//   overlay (`<kind>-overlay`) > box (`<kind>-container`) > title bar
//   (`<kind>-titlebar`), content (`<kind>-content`), footer (`<kind>-footer`)
// with one button (`<kind>-button` + its own classes) per entry of `buttons`.
// Title and message are plain text; `message` may also be an element.
// Options:
//   kind       class prefix: "msgbox" or "confirmbox"
//   id, className  the overlay's id and further classes (optional)
//   title, message
//   buttons    [{label, className, onPress}] in tab order; the first takes the focus
//   cancel     index of the button that Escape presses (default: the last)
//   closeFirst the box closes before a button's onPress runs (a panel whose
//              action may open the next panel); otherwise onPress runs first,
//              while the box is still shown
//   onClose    called once the box is taken out
// Returns {overlay, box, titlebar, content, buttons, close()}.
const ZarvoDialog = (() => {
  function open(options) {
    const kind = options.kind;
    const focusBefore = document.activeElement;
    // The page's field must not keep typing into itself behind the box.
    if (document.activeElement && typeof document.activeElement.blur === 'function') {
      document.activeElement.blur();
    }
    const make = (part, text) => {
      const el = document.createElement('div');
      el.className = kind + '-' + part;
      if (text !== undefined) el.textContent = text;
      return el;
    };
    const overlay = make('overlay');
    if (options.id) overlay.id = options.id;
    if (options.className) overlay.className += ' ' + options.className;
    const box = make('container');
    const titlebar = make('titlebar', options.title);
    const content = make('content');
    if (options.message instanceof Node) content.appendChild(options.message);
    else content.textContent = options.message;
    const footer = make('footer');

    let shown = true;
    const handle = {
      overlay,
      box,
      titlebar,
      content,
      buttons: [],
      close() {
        if (!shown) return;
        shown = false;
        ModalKeys.remove(overlay);
        overlay.remove();
        if (options.onClose) options.onClose();
      },
    };
    for (const spec of options.buttons) {
      const button = document.createElement('button');
      button.className = kind + '-button' + (spec.className ? ' ' + spec.className : '');
      button.textContent = spec.label;
      button.addEventListener('click', () => {
        if (options.closeFirst) handle.close();
        if (typeof spec.onPress === 'function') spec.onPress();
        if (!options.closeFirst) handle.close();
      });
      footer.appendChild(button);
      handle.buttons.push(button);
    }
    box.append(titlebar, content, footer);
    overlay.appendChild(box);
    document.body.appendChild(overlay);
    const buttons = handle.buttons;
    const cancel = buttons[options.cancel === undefined ? buttons.length - 1 : options.cancel];
    ModalKeys.add(overlay, buttons, cancel, focusBefore);
    return handle;
  }

  return { open };
})();
window.ZarvoDialog = ZarvoDialog;
