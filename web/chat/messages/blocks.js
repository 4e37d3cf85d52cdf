// The main feed's messages, grouped in blocks of BLOCK_SIZE. The browser
// skips layout and paint of a block far out of view (content-visibility in
// the page's style), and it keeps track of 40 blocks for a channel of 1,000
// messages rather than of every message, which makes each frame after a
// live message cheap. A date divider stays in the block of the message it
// introduces; message elements keep their ids, so every lookup by id still
// finds them.
export const BLOCK_SIZE = 25;
const BLOCK_CLASS = 'message-block';

function isBlock(el) {
  return !!el && el.classList.contains(BLOCK_CLASS);
}

function isMessage(el) {
  return el.nodeType === 1 && el.hasAttribute('data-msg-id');
}

function newBlock() {
  const block = document.createElement('div');
  block.className = BLOCK_CLASS;
  return block;
}

function messagesIn(block) {
  let n = 0;
  for (let el = block.firstElementChild; el; el = el.nextElementSibling) if (isMessage(el)) n++;
  return n;
}

// Groups a freshly drawn list's children in blocks, in order. The empty
// channel's notice is left as it is.
export function groupInBlocks(list) {
  if (list.classList.contains('empty')) return;
  let block = null, count = 0;
  for (let child = list.firstChild; child;) {
    const next = child.nextSibling;
    if (!block || count >= BLOCK_SIZE) {
      block = newBlock();
      list.insertBefore(block, child);
      count = 0;
    }
    block.appendChild(child);
    if (isMessage(child)) count++;
    child = next;
  }
}

// Appends one message's nodes (its divider, if any, and the message) to the
// last block, or to a new block when that one is full.
export function appendToBlocks(list, nodes) {
  let block = list.lastElementChild;
  if (!isBlock(block) || messagesIn(block) >= BLOCK_SIZE) {
    block = newBlock();
    list.appendChild(block);
  }
  block.appendChild(nodes);
}

// Removes one message element, and its block once no message is left in it
// (with a divider that introduced no one any more).
export function removeFromBlocks(el) {
  const block = el.parentElement;
  el.remove();
  if (isBlock(block) && messagesIn(block) === 0) block.remove();
}
