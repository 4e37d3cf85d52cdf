// The channels the browser figures open, seeded through the RPC API of a
// local stack: markdown with fenced C++ code and Mermaid diagrams, posted by
// bob and carol into public channels that alice belongs to.
const FENCE = '```';

// Every fifth message carries a fenced code block, every twentieth a diagram.
export function messageText(i) {
  if (i % 20 === 10) {
    return `Diagram ${i}:\n\n${FENCE}mermaid\nsequenceDiagram\n  Browser->>Service: rpc ${i}\n  Service->>Backend: rpc.sock\n  Backend-->>Service: reply\n  Service-->>Browser: 200\n${FENCE}`;
  }
  if (i % 5 === 0) {
    return `Snippet ${i}:\n\n${FENCE}cpp\nstd::uint32_t frame_length_${i}(const unsigned char* b) {\n  return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];\n}\n${FENCE}`;
  }
  return `Message ${i}: **bold**, _italic_, \`code\` and a [link](https://example.invalid/${i}).`;
}

// The users by name and the first workspace, as alice sees them.
export async function seededWorkspace(stack) {
  const workspace = (await stack.call('alice', 'workspace.list'))[0];
  const users = Object.fromEntries((await stack.call('alice', 'user.list')).map((u) => [u.name, u]));
  return { workspace, users };
}

// A new channel holding `count` messages; posts `parallel` at a time (ids
// then follow the order of arrival, which the figures do not depend on).
export async function seedChannel(stack, { workspace, users }, name, count, parallel = 1) {
  const channel = await stack.call('alice', 'channel.create', {
    workspace_id: workspace.id, name, description: `browser figure: ${count} messages`, kind: 'channel',
    created_by: users.alice.id,
  });
  for (const member of ['bob', 'carol']) {
    await stack.call('alice', 'channel.member.add', { channel_id: channel.id, user_id: users[member].id, caller_id: users.alice.id });
  }
  const send = (i) => {
    const author = i % 2 ? 'bob' : 'carol';
    return stack.call(author, 'message.send', { channel_id: channel.id, user_id: users[author].id, content: messageText(i) });
  };
  for (let i = 1; i <= count; i += parallel) {
    const batch = [];
    for (let j = i; j < i + parallel && j <= count; j++) batch.push(send(j));
    await Promise.all(batch);
  }
  return channel;
}

// How many code blocks and diagrams the first `count` messages hold.
export function contentCounts(count) {
  let code = 0, diagrams = 0;
  for (let i = 1; i <= count; i++) {
    const text = messageText(i);
    if (text.includes(`${FENCE}mermaid`)) diagrams += 1;
    else if (text.includes(`${FENCE}cpp`)) code += 1;
  }
  return { code, diagrams };
}
