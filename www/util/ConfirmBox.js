// ConfirmBox: a modal question with "Yes" and "No". The answer reaches the
// caller only through the callbacks; only the two buttons close the box
// (Enter presses the focused one, Escape "No", see modal_keys.js).
class ConfirmBox {
  constructor(title, message, onYes, onNo) {
    this.title = title;
    this.message = message;
    this.onYes = typeof onYes === 'function' ? onYes : null;
    this.onNo = typeof onNo === 'function' ? onNo : null;
    this.overlay = null;
  }

  static Open(title, message, onYes, onNo) {
    new ConfirmBox(title, message, onYes, onNo).Show();
  }

  Show() {
    if (this.overlay) return;
    const focusBefore = document.activeElement;
    if (document.activeElement && typeof document.activeElement.blur === 'function') {
      document.activeElement.blur();
    }

    const overlay = document.createElement('div');
    overlay.className = 'confirmbox-overlay';
    const container = document.createElement('div');
    container.className = 'confirmbox-container';
    const titlebar = document.createElement('div');
    titlebar.className = 'confirmbox-titlebar';
    titlebar.textContent = this.title;
    const content = document.createElement('div');
    content.className = 'confirmbox-content';
    content.textContent = this.message;
    const footer = document.createElement('div');
    footer.className = 'confirmbox-footer';
    const yes = document.createElement('button');
    yes.className = 'confirmbox-button yes';
    yes.textContent = 'Yes';
    const no = document.createElement('button');
    no.className = 'confirmbox-button no';
    no.textContent = 'No';
    footer.appendChild(yes);
    footer.appendChild(no);
    container.appendChild(titlebar);
    container.appendChild(content);
    container.appendChild(footer);
    overlay.appendChild(container);

    yes.addEventListener('click', () => {
      if (this.onYes) this.onYes();
      this.Close();
    });
    no.addEventListener('click', () => {
      if (this.onNo) this.onNo();
      this.Close();
    });

    this.wireDrag(overlay, container, titlebar);
    this.overlay = overlay;
    document.body.appendChild(overlay);
    if (window.ModalKeys) ModalKeys.add(overlay, [yes, no], no, focusBefore);
  }

  Close() {
    if (this.overlay) {
      if (window.ModalKeys) ModalKeys.remove(this.overlay);
      this.overlay.remove();
      this.overlay = null;
    }
  }

  // The box is moved by absolute position and kept inside the page body,
  // measured by the size the box had when the drag began.
  wireDrag(overlay, box, titlebar) {
    titlebar.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const rect = box.getBoundingClientRect();
      const offsetX = e.clientX - rect.left;
      const offsetY = e.clientY - rect.top;
      const boxWidth = rect.width;
      const boxHeight = rect.height;
      overlay.style.justifyContent = 'flex-start';
      overlay.style.alignItems = 'flex-start';
      box.style.position = 'absolute';
      box.style.left = rect.left + 'px';
      box.style.top = rect.top + 'px';

      const onMove = (ev) => {
        let left = ev.clientX - offsetX;
        let top = ev.clientY - offsetY;
        if (left < 0) left = 0;
        if (top < 0) top = 0;
        const bodyWidth = document.body.clientWidth;
        const bodyHeight = document.body.clientHeight;
        if (left + boxWidth > bodyWidth) left = bodyWidth - boxWidth;
        if (top + boxHeight > bodyHeight) top = bodyHeight - boxHeight;
        box.style.left = left + 'px';
        box.style.top = top + 'px';
      };
      const onUp = () => {
        document.removeEventListener('mousemove', onMove);
        document.removeEventListener('mouseup', onUp);
      };
      document.addEventListener('mousemove', onMove);
      document.addEventListener('mouseup', onUp);
    });
  }
}
window.ConfirmBox = ConfirmBox;
