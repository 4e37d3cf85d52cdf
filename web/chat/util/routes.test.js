import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseRoute, routeHash } from './routes.js';

test('routes parse from the address-bar fragment', () => {
  const table = [
    ['', {}],
    ['#/', {}],
    ['#/3', { workspaceId: 3 }],
    ['#/3/7', { workspaceId: 3, channelId: 7 }],
    ['#3/7/', { workspaceId: 3, channelId: 7 }],
    ['#/3//7', { workspaceId: 3, channelId: 7 }],
    ['#/3/7/thread/42', { workspaceId: 3, channelId: 7, action: 'thread', messageId: 42 }],
    ['#/3/7/msg/42', { workspaceId: 3, channelId: 7, action: 'msg', messageId: 42 }],
    ['#/3/7/edit/%34%32', { workspaceId: 3, channelId: 7, action: 'edit', messageId: 42 }],
    ['#/3/7/delete/42', { workspaceId: 3, channelId: 7 }],
    ['#/3/7/thread/x', { workspaceId: 3, channelId: 7 }],
    ['#/x/7', { channelId: 7 }],
    ['#/%E0%A4%A/7', { channelId: 7 }],
  ];
  for (const [hash, route] of table) assert.deepEqual(parseRoute(hash), route, hash);
});

test('a written route parses back to its parts', () => {
  assert.equal(routeHash([3, 7, 'thread', 42]), '#/3/7/thread/42');
  assert.equal(routeHash(['a/b']), '#/a%2Fb');
  assert.deepEqual(parseRoute(routeHash([3, 7, 'msg', 9])), { workspaceId: 3, channelId: 7, action: 'msg', messageId: 9 });
});
