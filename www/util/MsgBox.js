// MsgBox: a modal message box with a title, a message and one "Ok" button,
// built by ZarvoDialog (util/dialog.js). Only its button closes it (Enter and
// Escape press it); a box opened later lies above earlier ones.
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
    const dialog = ZarvoDialog.open({
      kind: 'msgbox',
      title: this.title,
      message: this.message,
      buttons: [{ label: MsgBox.OK_LABEL, onPress: this.onConfirm }],
      onClose: () => {
        this.overlay = null;
        this.dialog = null;
        this.resetDrag();
      },
    });
    this.dialog = dialog;
    this.overlay = dialog.overlay;
    this.titlebar = dialog.titlebar;
    this.dragItem = dialog.box;
    dialog.titlebar.addEventListener('mousedown', this.dragStart);
    dialog.overlay.addEventListener('mousemove', this.drag);
    dialog.overlay.addEventListener('mouseup', this.dragEnd);
  }

  Close() {
    if (this.dialog) this.dialog.close();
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
MsgBox.OK_LABEL = '확인';
window.MsgBox = MsgBox;
