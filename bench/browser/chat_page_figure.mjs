// Browser figure: time from navigation to the chat page showing a channel's
// 100 messages, fenced code highlighted and diagrams drawn as SVG, in headless
// Chromium against the local stack (reference backend, service, nginx).
//
//   node bench/browser/chat_page_figure.mjs [--runs N]
//
// Needs the binaries built (VORN_BUILD_DIR, default build/) and Debian's
// chromium. Starts its own stack on a free port with a temporary state folder,
// seeds one channel through the RPC API, and prints the median of N runs
// (default 5), each in a fresh browser context (nothing cached). Prints
// figures only; it checks nothing.
import { launchChromium, startStack } from '../../tests/e2e/support/stack.mjs';
import { channelHash, newChannel, post } from '../../tests/e2e/support/chat.mjs';

const MESSAGES = 100;
const argRuns = process.argv.indexOf('--runs');
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 5;
const FENCE = '```';

// Every fifth message carries a fenced code block, every twentieth a diagram.
function content(i) {
  if (i % 20 === 10) {
    return `Diagram ${i}:\n\n${FENCE}mermaid\nsequenceDiagram\n  Browser->>Service: rpc ${i}\n  Service->>Backend: rpc.sock\n  Backend-->>Service: reply\n  Service-->>Browser: 200\n${FENCE}`;
  }
  if (i % 5 === 0) {
    return `Snippet ${i}:\n\n${FENCE}cpp\nstd::uint32_t frame_length_${i}(const unsigned char* b) {\n  return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];\n}\n${FENCE}`;
  }
  return `Message ${i}: **bold**, _italic_, \`code\` and a [link](https://example.invalid/${i}).`;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const stack = await startStack({ statePrefix: 'vorn-bench-browser-' });
let browser;
try {
  const { workspace, channel, users } = await newChannel(stack, 'bench');
  let codeBlocks = 0, diagrams = 0;
  for (let i = 1; i <= MESSAGES; i++) {
    const text = content(i);
    if (text.includes(`${FENCE}mermaid`)) diagrams += 1;
    else if (text.includes(`${FENCE}cpp`)) codeBlocks += 1;
    await post(stack, i % 2 ? 'bob' : 'carol', i % 2 ? users.bob.id : users.carol.id, channel.id, text);
  }
  const url = `${stack.chatUrl}${channelHash(workspace, channel)}`;
  browser = await launchChromium();
  const times = [];
  for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } });
    const page = await context.newPage();
    const start = performance.now();
    await page.goto(url, { waitUntil: 'commit' });
    // Done: the channel's messages are on screen, every code block is
    // highlighted and every diagram is an SVG.
    await page.waitForFunction(({ messages, code, diagrams }) => {
      const list = document.getElementById('messages-list');
      return !!list && list.querySelectorAll('.message').length === messages &&
        list.querySelectorAll('pre > code.hljs span').length > 0 &&
        list.querySelectorAll('pre > code.hljs.language-cpp').length === code &&
        list.querySelectorAll('.mermaid-container > svg').length === diagrams;
    }, { messages: MESSAGES, code: codeBlocks, diagrams }, { polling: 'raf', timeout: 120000 });
    times.push(performance.now() - start);
    await context.close();
  }
  const fmt = (ms) => `${ms.toFixed(0)} ms`;
  console.log(`chat page, ${MESSAGES} messages (${codeBlocks} code blocks, ${diagrams} diagrams), headless Chromium: ` +
    `navigation to all shown, median of ${RUNS}: ${fmt(median(times))} (runs: ${times.map(fmt).join(', ')})`);
} finally {
  await browser?.close();
  await stack.stop();
}
