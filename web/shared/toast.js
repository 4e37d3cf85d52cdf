// @ts-check
// Short notices that leave by themselves. Each page keeps its own look:
// `root()` is where they go, `fill(el, text, kind)` gives one its class and
// content, `show(el)` / `hide(el)` its entrance and exit.
/**
 * @param {{ root: () => Element | null, fill: (el: HTMLElement, text: string, kind?: string) => void,
 *           show?: (el: HTMLElement) => void, hide?: (el: HTMLElement) => void, visibleMs: number, leaveMs: number }} options
 */
export const createToaster = ({ root, fill, show = () => {}, hide = () => {}, visibleMs, leaveMs }) =>
  (text, kind) => {
    const parent = root();
    if (!parent) return;
    const el = document.createElement('div');
    el.setAttribute('role', kind === 'error' || kind === 'danger' ? 'alert' : 'status');
    fill(el, String(text), kind);
    parent.appendChild(el);
    show(el);
    setTimeout(() => {
      hide(el);
      setTimeout(() => el.remove(), leaveMs);
    }, visibleMs);
  };

// The look the chat and canvas pages share: a ".toast" of kind "success" or
// "error" that slides in, stays 2 s and fades out.
export const createSlidingToaster = (root) => createToaster({
  root,
  fill: (el, text, type) => {
    el.className = `toast ${type || 'success'}`;
    el.textContent = text;
  },
  show: (el) => requestAnimationFrame(() => el.classList.add('show')),
  hide: (el) => el.classList.remove('show'),
  visibleMs: 2000,
  leaveMs: 300,
});
