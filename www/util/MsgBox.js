// MsgBox: a modal message box with a title, a message and one "Ok" button.
// Only its button closes it (Enter and Escape press it, see modal_keys.js); a
// box opened later lies above earlier ones.
class MsgBox {
  constructor(title, message, onConfirm) {
    this.title = title;
    this.message = message;
    this.onConfirm = typeof onConfirm === 'function' ? onConfirm : null;
    this.overlay = null;
    this.resetDrag();
    this.dragStart = this.dragStart.bind(this);
    this.drag = this.drag.bind(this);
    this.dragEnd = this.dragEnd.bind(this);
  }

  static Open(title, message, onConfirm) {
    new MsgBox(title, message, onConfirm).Show();
  }

  resetDrag() {
    this.isDragging = false;
    this.currentX = 0;
    this.currentY = 0;
    this.initialX = 0;
    this.initialY = 0;
    this.dragItem = null;
  }

  Show() {
    if (this.overlay) return;
    const focusBefore = document.activeElement;
    // The page's field must not keep typing into itself behind the box.
    if (document.activeElement && typeof document.activeElement.blur === 'function') {
      document.activeElement.blur();
    }

    const overlay = document.createElement('div');
    overlay.className = 'msgbox-overlay';
    const container = document.createElement('div');
    container.className = 'msgbox-container';
    const titlebar = document.createElement('div');
    titlebar.className = 'msgbox-titlebar';
    titlebar.textContent = this.title;
    const content = document.createElement('div');
    content.className = 'msgbox-content';
    content.textContent = this.message;
    const footer = document.createElement('div');
    footer.className = 'msgbox-footer';
    const button = document.createElement('button');
    button.className = 'msgbox-button';
    button.textContent = 'Ok';
    footer.appendChild(button);
    container.appendChild(titlebar);
    container.appendChild(content);
    container.appendChild(footer);
    overlay.appendChild(container);

    button.addEventListener('click', () => {
      if (this.onConfirm) this.onConfirm();
      this.Close();
    });

    this.titlebar = titlebar;
    this.dragItem = container;
    titlebar.addEventListener('mousedown', this.dragStart);
    overlay.addEventListener('mousemove', this.drag);
    overlay.addEventListener('mouseup', this.dragEnd);

    this.overlay = overlay;
    document.body.appendChild(overlay);
    if (window.ModalKeys) ModalKeys.add(overlay, [button], button, focusBefore);
  }

  Close() {
    if (this.overlay) {
      if (window.ModalKeys) ModalKeys.remove(this.overlay);
      this.overlay.remove();
      this.overlay = null;
    }
    this.resetDrag();
  }

  dragStart(e) {
    // Only a left press on the bar itself, not on anything inside it.
    if (e.button !== 0 || e.target !== this.titlebar) return;
    this.initialX = e.clientX - this.currentX;
    this.initialY = e.clientY - this.currentY;
    this.isDragging = true;
  }

  drag(e) {
    if (!this.isDragging) return;
    e.preventDefault();
    this.currentX = e.clientX - this.initialX;
    this.currentY = e.clientY - this.initialY;
    if (this.dragItem) {
      this.dragItem.style.transform =
        'translate3d(' + this.currentX + 'px, ' + this.currentY + 'px, 0)';
    }
  }

  dragEnd() {
    this.isDragging = false;
  }
}
window.MsgBox = MsgBox;
