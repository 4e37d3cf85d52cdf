/*
 * Vorn Collab chat client (global `CollabChat`).
 *
 * A plain browser script: no build step, no modules. It relies on the globals
 * of the libraries that the chat page loads before it (`marked`, `DOMPurify`,
 * `hljs`, `mermaid`, and `HuddleManager` when the huddle module is present).
 *
 * Sections, in order:
 *   1. configuration, state store, display helpers
 *   2. JSON-RPC
 *   3. markdown rendering (marked, highlight.js, Mermaid, DOMPurify last)
 *   4. start-up, identity, workspaces, routes
 *   5. live events: WebSocket, dispatch, catch-up, notification poll
 *   6. sidebar
 *   7. message list: drawing, targeted redraws, scrolling
 *   8. message actions: reactions, pins, edit, delete, context menu
 *   9. composer: sending, formatting, typing, mentions, emoji, attachments
 *  10. threads
 *  11. page-wide keys, shortcuts, editor hand-off
 *  12. dialogs, canvases and huddles (placeholders, see there)
 *  13. init/destroy and the functions published on `window`
 *
 * Markup rules kept throughout: every value that comes from the backend or
 * the user is escaped with esc() before it goes into markup (text and
 * attributes alike); rendered markdown goes through DOMPurify as the very
 * last step before it is inserted; markup never carries an inline handler.
 * Clicks on rendered rows are routed by delegated listeners that read
 * `data-action` and numeric ids from the clicked element.
 */
var CollabChat = (function () {
  'use strict';

  // ==========================================================================
  // 1. Configuration, state store, display helpers
  // ==========================================================================

  var BASE = (function () {
    var meta = document.querySelector('meta[name="base-path"]');
    var fromMeta = meta ? meta.getAttribute('content') : null;
    if (fromMeta) return fromMeta;
    if (typeof window.COLLAB_BASE === 'string') return window.COLLAB_BASE;
    return '';
  })();

  var USER_KEY = 'vorn-collab-user-id';
  var TOKEN_KEYS = ['vorn_os_jwt', 'vorn_os_session_token'];
  var EDIT_SAVED_PREFIX = 'vorn-edit-saved-';

  var MESSAGE_LIMIT = 100;
  var GROUP_WINDOW_MS = 300000;
  var NEAR_BOTTOM_PX = 100;
  var NOTIF_POLL_MS = 300000;
  var WS_BACKOFF_START_MS = 1000;
  var WS_BACKOFF_MAX_MS = 30000;
  var TYPING_SEND_IDLE_MS = 3000;
  var TYPING_SHOW_MS = 5000;
  var TRUNCATE_CHARS = 600;
  var TRUNCATE_LINES = 10;
  var MAX_UPLOAD_BYTES = 26214400;
  var TOAST_MS = 2000;
  var TOAST_SLIDE_MS = 300;

  var state = {
    currentUser: null,
    currentWorkspace: null,
    currentChannel: null,
    workspaces: [],
    channels: [],
    users: [],
    messages: [],
    threadParent: null,
    threadReplies: [],
    threadCounts: {},
    pendingAttachments: [],
    threadPendingAttachments: [],
    unreadCounts: {},
    typingUsers: {},
    typingTimeout: null,
    canvases: [],
    ws: null,
    lastSeq: 0,
    presence: {},
    dmPeers: {},
    activeHuddles: {}
  };

  // Private bits that are not part of the published store.
  var started = false;
  var reconnectTimer = null;
  var routeWritten = null;       // fragment we wrote ourselves; its hashchange is ignored
  var mermaidCounter = 0;
  var emojiTarget = null;        // 'main', 'thread' or a message id
  var mentionState = { open: false, items: [], index: 0, start: -1 };
  var contextMenuEl = null;
  var listeners = [];            // [target, type, fn, options] added by init()

  function $(id) { return document.getElementById(id); }

  // Escapes text for markup; used for text content and attribute values alike.
  function esc(value) {
    return String(value == null ? '' : value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  // A finite number from an id that may come as text; NaN otherwise.
  function toId(value) {
    if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
    if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) return Number(value);
    return NaN;
  }
  function sameId(a, b) {
    var x = toId(a), y = toId(b);
    return !Number.isNaN(x) && x === y;
  }

  var AVATAR_COLOURS = ['#e74c3c', '#e67e22', '#f1c40f', '#2ecc71', '#1abc9c', '#3498db', '#9b59b6',
    '#e91e63', '#00bcd4', '#ff5722', '#795548', '#607d8b', '#4caf50', '#ff9800', '#673ab7'];

  function avatarColour(name) {
    var text = String(name || '');
    var h = 0;
    for (var i = 0; i < text.length; i++) h = ((h << 5) - h) + text.charCodeAt(i);
    return AVATAR_COLOURS[Math.abs(h) % AVATAR_COLOURS.length];
  }

  function initials(name) {
    if (!name) return '?';
    return String(name).split(' ').filter(function (p) { return p.length > 0; })
      .map(function (p) { return p.charAt(0); }).join('').toUpperCase().slice(0, 2) || '?';
  }

  function avatarHtml(name, extraClass, userId) {
    var idAttr = Number.isNaN(toId(userId)) ? '' : ' data-user-id="' + toId(userId) + '"';
    return '<div class="avatar' + (extraClass ? ' ' + extraClass : '') + '"' + idAttr +
      ' style="background:' + avatarColour(name) + '">' + esc(initials(name)) + '</div>';
  }

  // Backend timestamps are UTC; text without a zone designator is read as UTC.
  function parseTime(ts) {
    if (!ts) return null;
    var text = String(ts);
    if (!/(Z|[+-]\d\d:?\d\d)$/.test(text)) text += 'Z';
    var d = new Date(text);
    return Number.isNaN(d.getTime()) ? null : d;
  }

  function formatTime(ts) {
    var d = parseTime(ts);
    return d ? d.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' }) : '';
  }

  function formatDate(ts) {
    var d = parseTime(ts);
    if (!d) return '';
    var today = new Date();
    var yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
    if (d.toDateString() === today.toDateString()) return 'Today';
    if (d.toDateString() === yesterday.toDateString()) return 'Yesterday';
    return d.toLocaleDateString([], { weekday: 'long', month: 'long', day: 'numeric' });
  }

  function relativeAge(ts) {
    if (!ts) return '';
    var d = new Date(String(ts) + 'Z');
    if (Number.isNaN(d.getTime())) d = parseTime(ts);
    if (!d) return '';
    var secs = Math.floor((Date.now() - d.getTime()) / 1000);
    if (secs < 60) return 'just now';
    if (secs < 3600) return Math.floor(secs / 60) + 'm ago';
    if (secs < 86400) return Math.floor(secs / 3600) + 'h ago';
    return Math.floor(secs / 86400) + 'd ago';
  }

  function formatBytes(n) {
    var size = Number(n);
    if (!size || !Number.isFinite(size) || size <= 0) return '0 B';
    var units = ['B', 'KB', 'MB', 'GB'];
    var i = 0;
    while (i < units.length - 1 && size >= 1024) { size /= 1024; i++; }
    var text = (Math.round(size * 10) / 10).toFixed(1).replace(/\.0$/, '');
    return text + ' ' + units[i];
  }

  function showToast(text, type) {
    var el = document.createElement('div');
    el.className = 'toast ' + (type || 'success');
    el.setAttribute('role', 'status');
    el.textContent = String(text);
    document.body.appendChild(el);
    requestAnimationFrame(function () { el.classList.add('show'); });
    setTimeout(function () {
      el.classList.remove('show');
      setTimeout(function () { el.remove(); }, TOAST_SLIDE_MS);
    }, TOAST_MS);
  }

  function findUser(id) {
    for (var i = 0; i < state.users.length; i++) if (sameId(state.users[i].id, id)) return state.users[i];
    return null;
  }
  function userName(id) {
    var u = findUser(id);
    return u && u.name ? u.name : 'Unknown';
  }
  function findChannel(id) {
    for (var i = 0; i < state.channels.length; i++) if (sameId(state.channels[i].id, id)) return state.channels[i];
    return null;
  }
  function findIn(list, id) {
    for (var i = 0; i < list.length; i++) if (sameId(list[i].id, id)) return list[i];
    return null;
  }
  function findMessage(id) {
    return findIn(state.messages, id) || findIn(state.threadReplies, id) ||
      (state.threadParent && sameId(state.threadParent.id, id) ? state.threadParent : null);
  }
  function isDmKind(channel) { return channel && (channel.kind === 'dm' || channel.kind === 'group_dm'); }
  function dmPeerName(channel) {
    var peer = findUser(state.dmPeers[channel.id]);
    return peer && peer.name ? peer.name : channel.name;
  }
  function isOwn(message) { return !!(state.currentUser && message && sameId(message.user_id, state.currentUser.id)); }
  function logError(what, err) { console.error(what, err && err.message ? err.message : err); }

  // ==========================================================================
  // 2. JSON-RPC
  // ==========================================================================

  function bearerToken() {
    try {
      for (var i = 0; i < TOKEN_KEYS.length; i++) {
        var value = window.localStorage.getItem(TOKEN_KEYS[i]);
        if (value) return value;
      }
    } catch (e) { /* storage unavailable: no token */ }
    return null;
  }

  function rpc(method, params) {
    var headers = { 'Content-Type': 'application/json' };
    var token = bearerToken();
    if (token) headers.Authorization = 'Bearer ' + token;
    return fetch(BASE + '/rpc', {
      method: 'POST',
      headers: headers,
      body: JSON.stringify({ jsonrpc: '2.0', method: method, params: params || {}, id: 1 })
    }).then(function (response) {
      return response.json();
    }).then(function (reply) {
      if (reply && reply.error) {
        throw new Error(reply.error.message != null ? String(reply.error.message) : JSON.stringify(reply.error));
      }
      return reply ? reply.result : undefined;
    });
  }

  // ==========================================================================
  // 3. Markdown rendering
  // ==========================================================================
  //
  // marked parses (GitHub flavour, single line breaks kept), raw HTML in the
  // text is shown as its escaped source, fenced code is highlighted and
  // "mermaid" blocks become placeholders drawn after insertion. Mentions and
  // canvas references are then marked up on the text nodes of an inert
  // template (never inside attributes or code), and DOMPurify runs last.

  var markdown = null;
  // Diagram sources by placeholder id. They stay out of the markup: DOMPurify
  // drops attribute values that look like markup ("-->" is common in diagrams).
  var diagramSources = {};

  function highlightCode(text, lang) {
    if (typeof hljs === 'undefined') return esc(text);
    try {
      if (lang && hljs.getLanguage(lang)) return hljs.highlight(text, { language: lang, ignoreIllegals: true }).value;
      return hljs.highlightAuto(text).value;
    } catch (e) {
      return esc(text);
    }
  }

  function markdownParser() {
    if (markdown) return markdown;
    if (typeof marked === 'undefined' || typeof marked.Marked !== 'function') return null;
    markdown = new marked.Marked({
      gfm: true,
      breaks: true,
      renderer: {
        html: function (token) { return esc(token.text); },
        code: function (token) {
          var lang = String(token.lang || '').match(/^\S*/)[0];
          var text = String(token.text || '');
          if (lang.toLowerCase() === 'mermaid') {
            mermaidCounter += 1;
            diagramSources['mermaid-' + mermaidCounter] = text.trim();
            return '<div class="mermaid-container" id="mermaid-' + mermaidCounter + '">Rendering diagram...</div>';
          }
          var cls = lang ? ' class="hljs language-' + esc(lang) + '"' : ' class="hljs"';
          return '<pre><code' + cls + '>' + highlightCode(text, lang) + '</code></pre>\n';
        }
      }
    });
    return markdown;
  }

  var SKIP_DECORATION = { PRE: true, CODE: true, A: true, SCRIPT: true, STYLE: true };
  var DECORATION_RE = /@\w+|\[canvas:(\d+)\]/g;

  // Wraps @names in mention spans and turns [canvas:N] into canvas cards, on
  // text nodes only.
  function decorateText(root) {
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode: function (node) {
        for (var p = node.parentNode; p && p !== root; p = p.parentNode) {
          if (SKIP_DECORATION[p.nodeName]) return NodeFilter.FILTER_REJECT;
        }
        DECORATION_RE.lastIndex = 0;
        return DECORATION_RE.test(node.nodeValue) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
      }
    });
    var nodes = [];
    while (walker.nextNode()) nodes.push(walker.currentNode);
    nodes.forEach(function (node) {
      var text = node.nodeValue;
      var doc = node.ownerDocument;
      var frag = doc.createDocumentFragment();
      var last = 0;
      DECORATION_RE.lastIndex = 0;
      var m;
      while ((m = DECORATION_RE.exec(text)) !== null) {
        if (m.index > last) frag.appendChild(doc.createTextNode(text.slice(last, m.index)));
        if (m[1] !== undefined) {
          var a = doc.createElement('a');
          a.className = 'canvas-card';
          a.setAttribute('href', BASE + '/canvas/' + m[1]);
          a.setAttribute('target', '_blank');
          a.setAttribute('rel', 'noopener noreferrer');
          a.setAttribute('data-canvas-id', m[1]);
          var icon = doc.createElement('i');
          icon.className = 'bi bi-file-earmark-richtext';
          var title = doc.createElement('span');
          title.className = 'canvas-card-title';
          title.textContent = 'Canvas #' + m[1];
          a.appendChild(icon);
          a.appendChild(title);
          frag.appendChild(a);
        } else {
          var span = doc.createElement('span');
          span.className = 'mention';
          span.textContent = m[0];
          frag.appendChild(span);
        }
        last = m.index + m[0].length;
      }
      if (last < text.length) frag.appendChild(doc.createTextNode(text.slice(last)));
      node.parentNode.replaceChild(frag, node);
    });
  }

  var PURIFY_HTML = { USE_PROFILES: { html: true }, ADD_ATTR: ['target'] };

  // Markdown text to sanitised HTML, ready for insertion.
  function renderMarkdown(text) {
    if (!text) return '';
    try {
      var parser = markdownParser();
      var html = parser ? parser.parse(String(text)) : esc(text);
      // Parsed into an inert template: nothing in it runs or loads.
      var tpl = document.createElement('template');
      tpl.innerHTML = html;
      decorateText(tpl.content);
      html = tpl.innerHTML;
      if (typeof DOMPurify === 'undefined' || typeof DOMPurify.sanitize !== 'function') return esc(html);
      return DOMPurify.sanitize(html, PURIFY_HTML);
    } catch (e) {
      return esc(text);
    }
  }

  var PURIFY_SVG = {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    HTML_INTEGRATION_POINTS: { foreignobject: true }
  };

  // Draws every diagram placeholder under root once (its source is taken out
  // of the table first). A diagram Mermaid rejects is shown as code.
  function drawDiagrams(root) {
    if (!root) return Promise.resolve();
    var pending = root.querySelectorAll('.mermaid-container[id]');
    var jobs = [];
    Array.prototype.forEach.call(pending, function (el) {
      if (!Object.prototype.hasOwnProperty.call(diagramSources, el.id)) return;
      var source = diagramSources[el.id];
      delete diagramSources[el.id];
      var svgId = el.id + '-svg';
      var showSource = function () {
        var stray = document.getElementById('d' + svgId);
        if (stray) stray.remove();
        el.classList.add('mermaid-error');
        el.innerHTML = '<pre><code>' + esc(source) + '</code></pre>';
      };
      if (typeof mermaid === 'undefined' || typeof mermaid.render !== 'function') { showSource(); return; }
      var job;
      try {
        job = Promise.resolve(mermaid.render(svgId, source)).then(function (out) {
          var svg = out && out.svg ? out.svg : '';
          if (!svg) throw new Error('empty diagram');
          el.innerHTML = typeof DOMPurify !== 'undefined' ? DOMPurify.sanitize(svg, PURIFY_SVG) : esc(svg);
          el.classList.add('mermaid-rendered');
        }).catch(showSource);
      } catch (e) {
        showSource();
        job = Promise.resolve();
      }
      jobs.push(job);
    });
    return Promise.all(jobs);
  }

  // ==========================================================================
  // 4. Start-up, identity, workspaces, routes
  // ==========================================================================

  function startUp() {
    return rpc('user.me').then(function (me) {
      if (me && me.authenticated && me.user) {
        state.users = [me.user];
        return rpc('workspace.list').then(function (workspaces) {
          state.workspaces = Array.isArray(workspaces) ? workspaces : [];
          rpc('user.list').then(function (users) {
            if (Array.isArray(users) && users.length > 1) {
              state.users = users;
              renderChannelList();
              // Whatever was drawn before the names arrived showed "Unknown".
              if (state.currentChannel && messageListEl()) renderMessages();
              if (state.threadParent) renderThread();
            }
          }).catch(function (err) { logError('user.list failed:', err); });
          return pickUser(me.user);
        });
      }
      return Promise.all([rpc('workspace.list'), rpc('user.list')]).then(function (results) {
        state.workspaces = Array.isArray(results[0]) ? results[0] : [];
        state.users = Array.isArray(results[1]) ? results[1] : [];
        if (state.users.length === 0) { showNoUsers(); return; }
        var stored = null;
        try { stored = window.localStorage.getItem(USER_KEY); } catch (e) { stored = null; }
        var known = stored !== null ? findUser(stored) : null;
        if (known) return pickUser(known);
        if (state.users.length === 1) return pickUser(state.users[0]);
        showUserPicker();
      });
    }).catch(function (err) {
      showCannotConnect(err);
    });
  }

  function showWelcomeNotice(html) {
    var welcome = $('welcome-screen');
    if (!welcome) return;
    welcome.hidden = false;
    welcome.innerHTML = html;
    var retry = welcome.querySelector('[data-action="reload"]');
    if (retry) retry.addEventListener('click', function () { window.location.reload(); });
  }

  function showCannotConnect(err) {
    showWelcomeNotice(
      '<i class="bi bi-exclamation-triangle-fill welcome-warning"></i>' +
      '<h2>Cannot connect</h2>' +
      '<p>Make sure vorn_assistance_server is running.</p>' +
      '<p class="welcome-error">' + esc(err && err.message ? err.message : err) + '</p>' +
      '<button type="button" class="modal-btn primary" data-action="reload">Retry</button>');
  }

  function showNoUsers() {
    showWelcomeNotice(
      '<i class="bi bi-people"></i>' +
      '<h2>No users yet</h2>' +
      '<p>The database is empty. For a quick dev setup, restart the server with the seed fixture flag:</p>' +
      '<pre class="welcome-hint">vorn_assistance_server --seed</pre>' +
      '<p>or create a user from the browser console:</p>' +
      '<pre class="welcome-hint">rpc(\'user.create\', { name: \'alice\', email: \'alice@example.com\' })</pre>' +
      '<button type="button" class="modal-btn primary" data-action="reload">Retry</button>');
  }

  function showUserPicker() {
    var picker = $('user-picker');
    var list = $('user-picker-list');
    if (!picker || !list) return;
    list.innerHTML = state.users.map(function (u) {
      return '<div class="user-picker-row" data-action="pick-user" data-user-id="' + toId(u.id) + '">' +
        avatarHtml(u.name) +
        '<div class="user-picker-info"><div class="user-picker-name">' + esc(u.name) + '</div>' +
        '<div class="user-picker-email">' + esc(u.email || '') + '</div></div></div>';
    }).join('');
    picker.hidden = false;
  }

  function pickUser(user) {
    if (typeof user === 'number' || typeof user === 'string') user = findUser(user);
    if (!user) return Promise.resolve();
    state.currentUser = user;
    try { window.localStorage.setItem(USER_KEY, String(user.id)); } catch (e) { /* ignore */ }
    var picker = $('user-picker');
    if (picker) picker.hidden = true;
    var strip = $('sidebar-user');
    if (strip) {
      strip.innerHTML = avatarHtml(user.name, 'avatar-sm', user.id) +
        '<div class="sidebar-user-info"><div class="sidebar-user-name">' + esc(user.name) + '</div>' +
        '<div class="sidebar-user-status">Online</div></div>';
    }
    connectWebSocket();
    pollNotifications();
    if (state._notifInterval) clearInterval(state._notifInterval);
    state._notifInterval = setInterval(pollNotifications, NOTIF_POLL_MS);
    try {
      if (typeof Notification !== 'undefined' && Notification.permission === 'default') {
        Promise.resolve(Notification.requestPermission()).catch(function () {});
      }
    } catch (e) { /* ignore */ }
    if (state.workspaces.length === 0) {
      showFirstRunSetup();
      return Promise.resolve();
    }
    var route = parseRoute();
    var opened = route.workspaceId !== undefined ? followRoute(route) : openWorkspace(state.workspaces[0]);
    return Promise.resolve(opened).then(function () {
      showToast('Signed in as ' + user.name);
    });
  }

  function openWorkspace(workspace, options) {
    if (!workspace) return Promise.resolve();
    var openFirst = !options || options.openFirst !== false;
    state.currentWorkspace = workspace;
    var name = $('ws-name');
    if (name) name.textContent = workspace.name || 'Workspace';
    var me = state.currentUser;
    return rpc('channel.list', { workspace_id: workspace.id, member_of: me.id }).then(function (channels) {
      channels = Array.isArray(channels) ? channels : [];
      if (channels.length > 0) return channels;
      return rpc('channel.create', {
        workspace_id: workspace.id, name: 'general', description: 'General discussion',
        kind: 'channel', created_by: me.id
      }).then(function (ch) { return ch ? [ch] : []; });
    }).then(function (channels) {
      if (state.currentWorkspace !== workspace) return;
      state.channels = channels;
      state.dmPeers = {};
      channels.forEach(recordDmPeer);
      renderChannelList();
      updateUnreadCounts();
      loadCanvases();
      if (openFirst && !state.currentChannel && channels.length > 0) return selectChannel(channels[0].id);
    }).catch(function (err) {
      logError('Opening the workspace failed:', err);
      showToast('Failed to load channels', 'error');
    });
  }

  function recordDmPeer(channel) {
    if (!channel || !isDmKind(channel) || !Array.isArray(channel.members) || !state.currentUser) return;
    for (var i = 0; i < channel.members.length; i++) {
      if (!sameId(channel.members[i], state.currentUser.id)) { state.dmPeers[channel.id] = toId(channel.members[i]); return; }
    }
  }

  function pickWorkspace(id) {
    var ws = findIn(state.workspaces, id);
    closeWorkspaceSwitcher();
    if (!ws) return;
    writeRoute([ws.id]);
    if (state.currentWorkspace && sameId(state.currentWorkspace.id, ws.id)) return;
    resetChannelView();
    return openWorkspace(ws);
  }

  function resetChannelView() {
    if (state.threadParent) closeThread();
    state.currentChannel = null;
    state.messages = [];
    state.threadCounts = {};
    var view = $('channel-view');
    if (view) view.hidden = true;
    var welcome = $('welcome-screen');
    if (welcome) welcome.hidden = false;
    var list = messageListEl();
    if (list) list.remove();
  }

  // Routes: #/<workspace>/<channel>[/<msg|thread|edit>/<message>]
  function parseRoute() {
    var parts = window.location.hash.replace(/^#/, '').replace(/^\//, '').split('/')
      .filter(function (p) { return p.length > 0; })
      .map(function (p) { try { return decodeURIComponent(p); } catch (e) { return p; } });
    var route = {};
    if (parts.length > 0 && !Number.isNaN(toId(parts[0]))) route.workspaceId = toId(parts[0]);
    if (parts.length > 1 && !Number.isNaN(toId(parts[1]))) route.channelId = toId(parts[1]);
    if (parts.length > 3 && (parts[2] === 'msg' || parts[2] === 'thread' || parts[2] === 'edit') &&
        !Number.isNaN(toId(parts[3]))) {
      route.action = parts[2];
      route.messageId = toId(parts[3]);
    }
    return route;
  }

  function writeRoute(parts) {
    var hash = '#/' + parts.map(function (p) { return encodeURIComponent(String(p)); }).join('/');
    if (window.location.hash === hash) return;
    routeWritten = hash;
    window.location.hash = hash;
  }

  function onHashChange() {
    if (routeWritten !== null && window.location.hash === routeWritten) { routeWritten = null; return; }
    routeWritten = null;
    if (!state.currentUser) return;
    followRoute(parseRoute());
  }

  function followRoute(route) {
    var ws = route.workspaceId !== undefined ? findIn(state.workspaces, route.workspaceId) : null;
    if (!ws) ws = state.workspaces[0];
    if (!ws) return Promise.resolve();
    var step = Promise.resolve();
    if (!state.currentWorkspace || !sameId(state.currentWorkspace.id, ws.id)) {
      if (state.currentWorkspace) resetChannelView();
      // The route names the channel to open, so the workspace's first one is not.
      step = openWorkspace(ws, { openFirst: route.channelId === undefined });
    }
    return step.then(function () {
      if (route.channelId !== undefined && findChannel(route.channelId) &&
          (!state.currentChannel || !sameId(state.currentChannel.id, route.channelId))) {
        return selectChannel(route.channelId, { keepRoute: true });
      }
      if (!state.currentChannel && state.channels.length > 0) return selectChannel(state.channels[0].id);
    }).then(function () {
      if (route.action === 'thread') {
        if (!state.threadParent || !sameId(state.threadParent.id, route.messageId)) return openThread(route.messageId);
      } else if (state.threadParent) {
        closeThread({ keepRoute: true });
      }
      if (route.action === 'edit') editMessage(route.messageId);
      if (route.action === 'msg') setTimeout(function () { scrollToMessage(route.messageId); }, 100);
    });
  }

  // ==========================================================================
  // 5. Live events: WebSocket, dispatch, catch-up, notification poll
  // ==========================================================================

  function connectWebSocket() {
    if (!state.currentUser) return;
    var existing = state.ws;
    if (existing) {
      if (existing.readyState === WebSocket.OPEN || existing.readyState === WebSocket.CONNECTING) return;
      try { existing.close(); } catch (e) { /* already closing */ }
      state.ws = null;
    }
    if (reconnectTimer) { clearTimeout(reconnectTimer); reconnectTimer = null; }
    var url = (window.location.protocol === 'https:' ? 'wss' : 'ws') + '://' + window.location.host + BASE +
      '/ws/user/' + encodeURIComponent(String(state.currentUser.id));
    if (state.wsHasConnectedBefore && state.lastSeq > 0) url += '?resume_from=' + state.lastSeq;
    var ws = new WebSocket(url);
    state.ws = ws;
    ws.onopen = function () {
      if (state.ws !== ws) return;
      var reopened = state.wsHasConnectedBefore === true;
      state.wsHasConnectedBefore = true;
      state._wsBackoffMs = WS_BACKOFF_START_MS;
      if (reopened) catchUp();
    };
    ws.onmessage = function (msg) {
      if (state.ws !== ws) return;
      handleSocketMessage(ws, msg.data);
    };
    ws.onclose = function (ev) {
      if (state.ws !== ws) return;
      state.ws = null;
      if (!started || !state.currentUser) return;
      if (ev.code === 1008 || ev.code === 1011 || ev.code >= 4000) {
        showToast('Connection closed: ' + (ev.reason ? ev.reason : 'code ' + ev.code), 'error');
        return;
      }
      scheduleReconnect();
    };
  }

  function scheduleReconnect() {
    if (reconnectTimer) return;
    var delay = state._wsBackoffMs || WS_BACKOFF_START_MS;
    state._wsBackoffMs = Math.min(delay * 2, WS_BACKOFF_MAX_MS);
    reconnectTimer = setTimeout(function () {
      reconnectTimer = null;
      connectWebSocket();
    }, delay);
  }

  function handleSocketMessage(ws, data) {
    var ev;
    try {
      ev = JSON.parse(data);
    } catch (e) {
      console.warn('Dropped a WebSocket message that is not JSON');
      return;
    }
    if (!ev || typeof ev !== 'object') return;
    if (typeof ev.seq === 'number' && ev.seq > state.lastSeq) state.lastSeq = ev.seq;
    if (ev.type === 'ping') {
      if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ type: 'pong' }));
      return;
    }
    dispatchLiveEvent(ev);
  }

  function dispatchLiveEvent(ev) {
    switch (ev.type) {
      case 'resume.failed':
        console.info('Resume failed:', ev.reason);
        state.lastSeq = 0;
        catchUp();
        break;
      case 'message.created': onMessageCreated(ev.message); break;
      case 'message.updated': onMessageUpdated(ev.message); break;
      case 'message.deleted': removeMessage(ev.message_id); break;
      case 'message.reacted': {
        var reacted = findMessage(ev.message_id);
        if (reacted) {
          reacted.reactions = Array.isArray(ev.reactions) ? ev.reactions : [];
          redrawReactions(reacted);
        }
        break;
      }
      case 'message.pin_updated': {
        var pinned = findMessage(ev.message_id);
        if (pinned) {
          pinned.pinned = !!ev.pinned;
          redrawActions(pinned);
        }
        if (document.getElementById('pinned-modal')) showPinnedMessages({ rebuild: true });
        break;
      }
      case 'typing.start':
      case 'typing.stop':
        onTyping(ev);
        break;
      case 'huddle.started_or_joined':
      case 'huddle.participant_left':
      case 'huddle.ended': {
        var huddleChannel = ev.channel_id != null ? ev.channel_id :
          (ev.room && ev.room.channel_id != null ? ev.room.channel_id : (state.currentChannel && state.currentChannel.id));
        if (huddleChannel != null) refreshChannelHuddleIndicator(huddleChannel);
        if (typeof HuddleManager !== 'undefined' && HuddleManager && typeof HuddleManager.handleWsEvent === 'function') {
          try { HuddleManager.handleWsEvent(ev); } catch (e) { logError('Huddle event failed:', e); }
        }
        break;
      }
      case 'presence.update': {
        if (ev.user_id == null || !ev.status) break;
        state.presence[ev.user_id] = { status: ev.status, last_seen: ev.last_seen };
        var who = findUser(ev.user_id);
        if (who) who.status = ev.status;
        renderChannelList();
        break;
      }
      case 'read.updated':
        if (state.currentUser && sameId(ev.user_id, state.currentUser.id)) pollNotifications();
        break;
      case 'mention.created':
        pollNotifications();
        showMentionNotification(ev.mention || ev);
        break;
      case 'channel.added': {
        var added = ev.channel;
        if (!added || added.id == null || findChannel(added.id)) break;
        state.channels.push(added);
        recordDmPeer(added);
        renderChannelList();
        updateUnreadCounts();
        break;
      }
      case 'channel.updated': {
        var updated = ev.channel;
        if (!updated || updated.id == null) break;
        for (var i = 0; i < state.channels.length; i++) {
          if (sameId(state.channels[i].id, updated.id)) { state.channels[i] = updated; break; }
        }
        if (state.currentChannel && sameId(state.currentChannel.id, updated.id)) {
          state.currentChannel = updated;
          renderChannelHeader();
        }
        renderChannelList();
        break;
      }
      case 'channel.removed': {
        var removedId = ev.channel_id;
        state.channels = state.channels.filter(function (c) { return !sameId(c.id, removedId); });
        delete state.dmPeers[removedId];
        if (state.currentChannel && sameId(state.currentChannel.id, removedId)) {
          resetChannelView();
          showToast('You were removed from this channel');
        }
        renderChannelList();
        break;
      }
      case 'channel.member_left':
        if (state.currentChannel && sameId(state.currentChannel.id, ev.channel_id)) {
          refreshMemberCount();
          if (document.getElementById('members-modal')) showMembersPanel();
        }
        break;
      default:
        console.info('Unknown event type:', ev.type);
    }
  }

  function onMessageCreated(message) {
    if (!message || message.id == null) return;
    if (message.thread_id != null) {
      if (state.threadParent && sameId(state.threadParent.id, message.thread_id)) addThreadReply(message);
      if (!isOwn(message)) {
        var parentId = toId(message.thread_id);
        state.threadCounts[parentId] = (state.threadCounts[parentId] || 0) + 1;
        redrawReplyBadge(parentId);
      }
      return;
    }
    if (state.currentChannel && sameId(message.channel_id, state.currentChannel.id)) {
      var atBottom = isNearBottom();
      if (addMessage(message)) {
        if (atBottom) scrollToBottom();
        markRead(message);
      }
      return;
    }
    if (!isOwn(message)) {
      var cid = toId(message.channel_id);
      state.unreadCounts[cid] = (state.unreadCounts[cid] || 0) + 1;
      renderChannelList();
    }
  }

  function onMessageUpdated(message) {
    if (!message || message.id == null) return;
    var inFeed = findIn(state.messages, message.id);
    var inThread = findIn(state.threadReplies, message.id);
    var parent = state.threadParent && sameId(state.threadParent.id, message.id) ? state.threadParent : null;
    [inFeed, inThread, parent].forEach(function (target) {
      if (target) Object.keys(message).forEach(function (k) { target[k] = message[k]; });
    });
    if (inFeed) redrawMessageText(inFeed);
    if (inThread || parent) redrawThreadMessageText(inThread || parent);
  }

  function markRead(message) {
    if (!state.currentUser || !message) return;
    rpc('read.mark', { channel_id: message.channel_id, user_id: state.currentUser.id, last_read_msg: message.id })
      .catch(function () { /* the next read moves the marker anyway */ });
  }

  // After a reconnect (or a failed resume): counts, mentions, and the messages
  // that the open channel missed.
  function catchUp() {
    updateUnreadCounts();
    pollNotifications();
    var channel = state.currentChannel;
    if (!channel || state.messages.length === 0) return Promise.resolve();
    var newest = state.messages[state.messages.length - 1];
    return rpc('message.list', { channel_id: channel.id, since_id: newest.id, limit: MESSAGE_LIMIT })
      .then(function (messages) {
        if (state.currentChannel !== channel || !Array.isArray(messages)) return;
        var atBottom = isNearBottom();
        var added = false;
        messages.forEach(function (m) { if (addMessage(m)) added = true; });
        if (added && atBottom) scrollToBottom();
      })
      .catch(function (err) { logError('Catch-up failed:', err); });
  }

  function updateUnreadCounts() {
    if (!state.currentWorkspace || !state.currentUser) return Promise.resolve();
    return rpc('read.unread_counts', { workspace_id: state.currentWorkspace.id, user_id: state.currentUser.id })
      .then(function (counts) {
        var next = {};
        if (counts && typeof counts === 'object') {
          Object.keys(counts).forEach(function (key) {
            var id = toId(key), n = Number(counts[key]);
            if (!Number.isNaN(id) && n > 0) next[id] = n;
          });
        }
        state.unreadCounts = next;
      })
      .catch(function (err) { logError('Unread counts failed:', err); })
      .then(function () { renderChannelList(); });
  }

  function pollNotifications() {
    if (!state.currentUser) return Promise.resolve();
    return rpc('mention.list', { user_id: state.currentUser.id, unread_only: true }).then(function (mentions) {
      mentions = Array.isArray(mentions) ? mentions : [];
      var previous = state._unreadMentions;
      if (Array.isArray(previous)) {
        var seen = {};
        previous.forEach(function (m) { seen[m.id] = true; });
        mentions.forEach(function (m) {
          if (seen[m.id]) return;
          var data = m.data && typeof m.data === 'object' ? m.data : null;
          showMentionNotification(data ? {
            id: m.id, sender_name: m.sender_name, channel_name: m.channel_name,
            sender_id: data.sender_id, channel_id: data.channel_id, content: data.content, message_id: data.message_id
          } : m);
        });
      }
      var badge = $('notif-badge');
      if (badge) {
        badge.textContent = mentions.length > 99 ? '99+' : String(mentions.length);
        badge.hidden = mentions.length === 0;
      }
      state._unreadMentions = mentions;
    }).catch(function () { /* the next poll tries again */ }).then(function () {
      return updateUnreadCounts();
    });
  }

  // ==========================================================================
  // 6. Sidebar
  // ==========================================================================

  function unreadBadge(channelId) {
    var n = state.unreadCounts[toId(channelId)] || 0;
    if (n <= 0) return '';
    return '<span class="unread-badge">' + (n > 99 ? '99+' : n) + '</span>';
  }

  function huddleIndicator(channel) {
    var huddle = state.activeHuddles[toId(channel.id)];
    if (!huddle) return '';
    var n = Number(huddle.participant_count) || 0;
    return '<span class="huddle-indicator" data-action="join-huddle" data-channel-id="' + toId(channel.id) +
      '" title="Click to join active huddle (' + n + ' participant(s))"><i class="bi bi-headphones"></i> ' + n + '</span>';
  }

  function renderChannelList() {
    var channelsEl = $('channels-list');
    var dmEl = $('dm-list');
    if (!channelsEl || !dmEl) return;
    var open = state.currentChannel;
    var channelRows = [];
    var dmRows = [];
    state.channels.forEach(function (c) {
      var id = toId(c.id);
      if (Number.isNaN(id)) return;
      var active = open && sameId(open.id, id) ? ' active' : '';
      var unread = state.unreadCounts[id] > 0 ? ' unread' : '';
      if (c.kind === 'dm') {
        var peerId = state.dmPeers[id];
        var peer = findUser(peerId);
        var name = peer && peer.name ? peer.name : c.name;
        var status = peer && peer.status === 'online' ? 'online' : 'offline';
        dmRows.push('<li class="channel-item dm-item' + active + unread + '" data-action="open-channel" data-channel-id="' + id +
          '" data-name="' + esc(name) + '"><span class="dm-avatar">' + avatarHtml(name, 'avatar-xs', peerId) +
          '<span class="presence-dot ' + status + '"></span></span><span class="channel-name">' + esc(name) + '</span>' +
          unreadBadge(id) + '</li>');
      } else {
        channelRows.push('<li class="channel-item' + active + unread + '" data-action="open-channel" data-channel-id="' + id +
          '" data-name="' + esc(c.name) + '"><i class="bi ' + (c.is_private ? 'bi-lock' : 'bi-hash') + '"></i>' +
          '<span class="channel-name">' + esc(c.name) + '</span>' + huddleIndicator(c) + unreadBadge(id) + '</li>');
      }
    });
    channelsEl.innerHTML = channelRows.join('');
    dmEl.innerHTML = dmRows.length ? dmRows.join('') :
      '<li class="sidebar-empty">No direct messages yet. Click <i class="bi bi-plus-lg"></i> to start one.</li>';
    var search = $('channel-search');
    if (search && search.value) filterChannels(search.value);
  }

  function filterChannels(text) {
    var needle = String(text || '').toLowerCase();
    ['channels-list', 'dm-list'].forEach(function (listId) {
      var list = $(listId);
      if (!list) return;
      Array.prototype.forEach.call(list.querySelectorAll('.channel-item'), function (row) {
        var name = (row.getAttribute('data-name') || '').toLowerCase();
        row.hidden = needle.length > 0 && name.indexOf(needle) === -1;
      });
    });
  }

  function toggleSection(listId) {
    var list = $(listId);
    if (!list) return;
    var collapsed = list.classList.toggle('collapsed');
    var caret = $(listId + '-caret');
    if (caret) caret.classList.toggle('collapsed', collapsed);
  }

  function toggleWorkspaceSwitcher() {
    var menu = $('ws-dropdown');
    if (!menu) return;
    if (menu.classList.contains('open')) { closeWorkspaceSwitcher(); return; }
    var header = $('ws-header');
    if (header) menu.style.width = header.offsetWidth + 'px';
    menu.innerHTML = state.workspaces.map(function (ws) {
      var current = state.currentWorkspace && sameId(state.currentWorkspace.id, ws.id);
      return '<div class="ws-item' + (current ? ' current' : '') + '" data-action="pick-workspace" data-workspace-id="' +
        toId(ws.id) + '">' + (current ? '<i class="bi bi-check2"></i> ' : '') + esc(ws.name || 'Workspace') + '</div>';
    }).join('');
    menu.classList.add('open');
  }

  function closeWorkspaceSwitcher() {
    var menu = $('ws-dropdown');
    if (menu) menu.classList.remove('open');
  }

  function renderChannelHeader() {
    var ch = state.currentChannel;
    if (!ch) return;
    var nameEl = $('ch-header-name');
    var descEl = $('ch-header-desc');
    var input = $('msg-input');
    if (ch.kind === 'dm') {
      var peerName = dmPeerName(ch);
      if (nameEl) nameEl.textContent = peerName;
      if (input) input.placeholder = 'Message ' + peerName;
    } else {
      if (nameEl) nameEl.innerHTML = '<i class="bi ' + (ch.is_private ? 'bi-lock' : 'bi-hash') + '"></i> ' + esc(ch.name);
      if (input) input.placeholder = 'Message #' + ch.name;
    }
    if (descEl) descEl.textContent = ch.description || '';
  }

  function selectChannel(id, options) {
    var channel = findChannel(id);
    if (!channel) return Promise.resolve();
    state.currentChannel = channel;
    state.messages = [];
    var old = messageListEl();
    if (old) old.remove();
    if (!(options && options.keepRoute) && state.currentWorkspace) writeRoute([state.currentWorkspace.id, channel.id]);
    clearTypingUsers();
    var welcome = $('welcome-screen');
    if (welcome) welcome.hidden = true;
    var view = $('channel-view');
    if (view) view.hidden = false;
    renderChannelHeader();
    renderChannelList();
    return loadMessages().then(function () {
      if (state.currentChannel !== channel) return;
      refreshChannelHuddleIndicator(channel.id);
      refreshMemberCount();
      if (state.messages.length > 0 && state.currentUser) {
        var newest = state.messages[state.messages.length - 1];
        rpc('read.mark', { channel_id: channel.id, user_id: state.currentUser.id, last_read_msg: newest.id })
          .catch(function (err) { logError('read.mark failed:', err); });
      }
      delete state.unreadCounts[toId(channel.id)];
      renderChannelList();
    });
  }

  // ==========================================================================
  // 7. Message list: drawing, targeted redraws, scrolling
  // ==========================================================================

  function messagesContainer() { return $('messages-container'); }
  function messageListEl() { return $('messages-list'); }
  function messageEl(id) { return document.getElementById('msg-' + toId(id)); }
  function threadMessageEl(id) { return document.getElementById('thread-msg-' + toId(id)); }

  function loadMessages() {
    var channel = state.currentChannel;
    if (!channel) return Promise.resolve();
    return rpc('message.list', { channel_id: channel.id, limit: MESSAGE_LIMIT })
      .catch(function (err) { logError('message.list failed:', err); return []; })
      .then(function (messages) {
        if (state.currentChannel !== channel) return;
        state.messages = Array.isArray(messages) ? messages : [];
        return rpc('thread.list', { channel_id: channel.id })
          .catch(function (err) { logError('thread.list failed:', err); return []; })
          .then(function (threads) {
            if (state.currentChannel !== channel) return;
            state.threadCounts = {};
            (Array.isArray(threads) ? threads : []).forEach(function (t) {
              var id = toId(t.message_id != null ? t.message_id : t.id);
              if (!Number.isNaN(id)) state.threadCounts[id] = Number(t.reply_count) || 0;
            });
            renderMessages();
          });
      });
  }

  function needsTruncation(content) {
    var text = String(content || '');
    return text.length > TRUNCATE_CHARS || text.split('\n').length > TRUNCATE_LINES;
  }

  function messageTextHtml(message) {
    var html = '<div class="message-text markdown-body">' + renderMarkdown(message.content) + '</div>';
    if (!needsTruncation(message.content)) return html;
    return '<div class="message-text-wrap truncated">' + html + '</div>' +
      '<button type="button" class="show-more-btn" data-action="toggle-more">Show more</button>';
  }

  function attachmentsHtml(message) {
    var list = Array.isArray(message.attachments) ? message.attachments : [];
    if (list.length === 0) return '';
    return '<div class="message-attachments">' + list.map(function (a) {
      var id = toId(a.id);
      if (Number.isNaN(id)) return '';
      var label = esc(a.filename || 'attachment') + ' (' + esc(formatBytes(a.size_bytes)) + ')';
      if (typeof a.mime_type === 'string' && a.mime_type.indexOf('image/') === 0) {
        return '<div class="attachment-image" data-action="download" data-attachment-id="' + id + '">' +
          '<img class="attachment-preview" data-preview-id="' + id + '" alt="' + esc(a.filename || '') + '">' +
          '<div class="attachment-caption">' + label + '</div></div>';
      }
      return '<a class="attachment-file" href="#" data-action="download" data-attachment-id="' + id + '">' +
        '<i class="bi bi-paperclip"></i> ' + label + '</a>';
    }).join('') + '</div>';
  }

  function reactionsHtml(message) {
    var list = Array.isArray(message.reactions) ? message.reactions : [];
    var order = [];
    var counts = {};
    var mine = {};
    list.forEach(function (r) {
      var emoji = String(r.emoji);
      if (!(emoji in counts)) { order.push(emoji); counts[emoji] = 0; }
      counts[emoji] += 1;
      if (isOwn({ user_id: r.user_id })) mine[emoji] = true;
    });
    return order.map(function (emoji) {
      return '<button type="button" class="reaction-chip' + (mine[emoji] ? ' mine' : '') + '" data-action="react" data-emoji="' +
        esc(emoji) + '">' + esc(emoji) + ' <span class="reaction-count">' + counts[emoji] + '</span></button>';
    }).join('');
  }

  function replyLinkHtml(message) {
    var n = state.threadCounts[toId(message.id)] || 0;
    if (n <= 0) return '';
    return '<a href="#" class="reply-link" data-action="open-thread">' + n + (n === 1 ? ' reply' : ' replies') + '</a>';
  }

  function actionsHtml(message, inThread) {
    var own = isOwn(message);
    var html = '<button type="button" class="msg-action" title="React" data-action="react-picker"><i class="bi bi-emoji-smile"></i></button>';
    if (!inThread) html += '<button type="button" class="msg-action" title="Reply in thread" data-action="open-thread"><i class="bi bi-chat-text"></i></button>';
    html += '<button type="button" class="msg-action" title="' + (message.pinned ? 'Unpin' : 'Pin') + '" data-action="pin">' +
      '<i class="bi ' + (message.pinned ? 'bi-pin-fill' : 'bi-pin') + '"></i></button>';
    if (own) {
      html += '<button type="button" class="msg-action" title="Edit" data-action="edit"><i class="bi bi-pencil"></i></button>' +
        '<button type="button" class="msg-action danger" title="Delete" data-action="delete"><i class="bi bi-trash"></i></button>';
    }
    return html;
  }

  function huddleCardHtml(message) {
    // Huddle anchors: a plain card; the Join/Leave controls belong with the
    // huddle controls (placeholder, see section 12).
    var id = toId(message.id);
    var n = state.threadCounts[id] || 0;
    return '<div class="message huddle-card' + (message.kind === 'huddle_ended' ? ' ended' : '') + '" id="msg-' + id +
      '" data-msg-id="' + id + '"><i class="bi bi-headphones"></i>' +
      '<div class="huddle-card-title">' + esc(message.content || 'Huddle') + '</div>' +
      '<div class="message-time">' + esc(formatTime(message.created_at)) + '</div>' +
      '<button type="button" class="modal-btn" data-action="open-thread">' +
      (n > 0 ? n + (n === 1 ? ' reply' : ' replies') : 'Open thread') + '</button></div>';
  }

  function isHuddleAnchor(message) { return message.kind === 'huddle_start' || message.kind === 'huddle_ended'; }

  function isContinuation(message, previous) {
    if (!previous || isHuddleAnchor(previous)) return false;
    if (!sameId(previous.user_id, message.user_id)) return false;
    var a = parseTime(previous.created_at), b = parseTime(message.created_at);
    if (!a || !b) return false;
    var gap = b.getTime() - a.getTime();
    return gap >= 0 && gap < GROUP_WINDOW_MS;
  }

  // One message of the main feed; `previous` is the message drawn before it.
  function messageHtml(message, previous) {
    var out = '';
    var date = formatDate(message.created_at);
    var newDay = !previous || formatDate(previous.created_at) !== date;
    if (newDay && date) out += '<div class="date-divider"><span>' + esc(date) + '</span></div>';
    if (isHuddleAnchor(message)) return out + huddleCardHtml(message);
    var id = toId(message.id);
    var continued = !newDay && isContinuation(message, previous);
    var name = userName(message.user_id);
    out += '<div class="message' + (continued ? ' continuation' : '') + '" id="msg-' + id + '" data-msg-id="' + id + '">';
    if (continued) {
      out += '<div class="message-gutter"><span class="hover-time">' + esc(formatTime(message.created_at)) + '</span></div>';
    } else {
      out += '<div class="message-gutter" data-action="profile">' + avatarHtml(name, '', message.user_id) + '</div>';
    }
    out += '<div class="message-body">';
    if (!continued) {
      out += '<div class="message-header"><span class="message-author" data-action="profile">' + esc(name) + '</span>' +
        '<span class="message-time">' + esc(formatTime(message.created_at)) + '</span>' +
        (message.edited ? '<span class="message-edited">(edited)</span>' : '') + '</div>';
    }
    out += '<div class="message-content">' + messageTextHtml(message) + '</div>' +
      attachmentsHtml(message) +
      '<div class="message-reactions">' + reactionsHtml(message) + '</div>' +
      '<div class="message-replies">' + replyLinkHtml(message) + '</div>' +
      '</div><div class="message-actions">' + actionsHtml(message, false) + '</div></div>';
    return out;
  }

  function afterInsert(root) {
    drawDiagrams(root);
    loadAttachmentPreviews(root);
    fillCanvasCards(root);
  }

  function renderMessages() {
    var container = messagesContainer();
    if (!container) return;
    var old = messageListEl();
    if (old) old.remove();
    var wrapper = document.createElement('div');
    wrapper.id = 'messages-list';
    wrapper.className = 'messages-list';
    var channel = state.currentChannel;
    if (state.messages.length === 0) {
      wrapper.innerHTML = '<div class="empty-channel"><i class="bi bi-chat-dots"></i>' +
        '<p class="empty-channel-title">This is the beginning of #' + esc(channel ? channel.name : '') + '</p>' +
        '<p>Send a message to start the conversation.</p></div>';
      wrapper.classList.add('empty');
    } else {
      var html = [];
      for (var i = 0; i < state.messages.length; i++) html.push(messageHtml(state.messages[i], state.messages[i - 1]));
      wrapper.innerHTML = html.join('');
    }
    container.appendChild(wrapper);
    container.scrollTop = 0;
    updateScrollButton();
    afterInsert(wrapper);
  }

  // The gate every path into the main feed goes through: a message without an
  // id, or one already present, is ignored. Returns true when it was added.
  function addMessage(message) {
    if (!message || message.id == null || Number.isNaN(toId(message.id))) return false;
    if (findIn(state.messages, message.id)) return false;
    var previous = state.messages[state.messages.length - 1];
    state.messages.push(message);
    var container = messagesContainer();
    if (!container) return true;
    var wrapper = messageListEl();
    if (!wrapper || wrapper.classList.contains('empty')) {
      if (wrapper) wrapper.remove();
      wrapper = document.createElement('div');
      wrapper.id = 'messages-list';
      wrapper.className = 'messages-list';
      container.appendChild(wrapper);
    }
    var tpl = document.createElement('template');
    tpl.innerHTML = messageHtml(message, previous);
    var nodes = Array.prototype.slice.call(tpl.content.childNodes);
    wrapper.appendChild(tpl.content);
    nodes.forEach(function (n) { if (n.nodeType === 1) afterInsert(n); });
    return true;
  }

  function redrawMessageText(message) {
    var el = messageEl(message.id);
    if (!el) return;
    var content = el.querySelector('.message-content');
    if (content) {
      content.innerHTML = messageTextHtml(message);
      afterInsert(content);
    }
    var header = el.querySelector('.message-header');
    if (header && message.edited && !header.querySelector('.message-edited')) {
      header.insertAdjacentHTML('beforeend', '<span class="message-edited">(edited)</span>');
    }
  }

  function redrawReactions(message) {
    [messageEl(message.id), threadMessageEl(message.id)].forEach(function (el) {
      var box = el && el.querySelector('.message-reactions');
      if (box) box.innerHTML = reactionsHtml(message);
    });
  }

  function redrawActions(message) {
    var el = messageEl(message.id);
    var bar = el && el.querySelector('.message-actions');
    if (bar) bar.innerHTML = actionsHtml(message, false);
    var tel = threadMessageEl(message.id);
    var tbar = tel && tel.querySelector('.message-actions');
    if (tbar) tbar.innerHTML = actionsHtml(message, true);
  }

  function redrawReplyBadge(parentId) {
    var el = messageEl(parentId);
    if (!el) return;
    var message = findIn(state.messages, parentId);
    if (!message) return;
    if (isHuddleAnchor(message)) {
      var tpl = document.createElement('template');
      tpl.innerHTML = huddleCardHtml(message);
      el.replaceWith(tpl.content);
      return;
    }
    var box = el.querySelector('.message-replies');
    if (box) box.innerHTML = replyLinkHtml(message);
  }

  function removeMessage(id) {
    var before = state.messages.length;
    state.messages = state.messages.filter(function (m) { return !sameId(m.id, id); });
    state.threadReplies = state.threadReplies.filter(function (m) { return !sameId(m.id, id); });
    var el = messageEl(id);
    if (el) el.remove();
    var tel = threadMessageEl(id);
    if (tel) tel.remove();
    if (before > 0 && state.messages.length === 0 && state.currentChannel) renderMessages();
    if (state.threadParent && sameId(state.threadParent.id, id)) closeThread();
  }

  function loadAttachmentPreviews(root) {
    var imgs = root.querySelectorAll ? root.querySelectorAll('img.attachment-preview[data-preview-id]') : [];
    if (imgs.length === 0) return;
    setTimeout(function () {
      Array.prototype.forEach.call(imgs, function (img) {
        var id = toId(img.getAttribute('data-preview-id'));
        img.removeAttribute('data-preview-id');
        rpc('attachment.get', { id: id, include_data: true }).then(function (a) {
          if (!a || typeof a.data !== 'string') return;
          var mime = /^image\/[\w.+-]+$/.test(a.mime_type || '') ? a.mime_type : 'application/octet-stream';
          img.src = 'data:' + mime + ';base64,' + a.data;
        }).catch(function (err) { logError('Preview failed:', err); });
      });
    }, 100);
  }

  // Scrolling. The container is a reversed column: offset 0 is the newest message.
  function isNearBottom() {
    var c = messagesContainer();
    return !c || Math.abs(c.scrollTop) < NEAR_BOTTOM_PX;
  }

  function updateScrollButton() {
    var btn = $('scroll-bottom-btn');
    if (btn) btn.hidden = isNearBottom();
  }

  function scrollToBottom() {
    var c = messagesContainer();
    if (c) c.scrollTop = 0;
    var btn = $('scroll-bottom-btn');
    if (btn) btn.hidden = true;
  }

  function scrollToMessage(id) {
    var el = messageEl(id);
    if (!el) return false;
    el.scrollIntoView({ behavior: 'smooth', block: 'center' });
    el.classList.remove('highlight');
    void el.offsetWidth;  // restart the animation
    el.classList.add('highlight');
    setTimeout(function () { el.classList.remove('highlight'); }, 2000);
    return true;
  }

  // ==========================================================================
  // 8. Message actions: reactions, pins, edit, delete, context menu
  // ==========================================================================

  function toggleReaction(messageId, emoji) {
    var message = findMessage(messageId);
    if (!message || !state.currentUser || !emoji) return Promise.resolve();
    var me = state.currentUser.id;
    return rpc('message.toggle_react', { message_id: message.id, user_id: me, emoji: emoji }).then(function (result) {
      // The live "message.reacted" event may have brought the server's list
      // already: add or remove the user's own reaction only where needed.
      var list = Array.isArray(message.reactions) ? message.reactions.slice() : [];
      var index = -1;
      for (var i = 0; i < list.length; i++) {
        if (list[i].emoji === emoji && sameId(list[i].user_id, me)) { index = i; break; }
      }
      if (result && result.action === 'removed') {
        if (index !== -1) list.splice(index, 1);
      } else if (index === -1) {
        list.push({ emoji: emoji, user_id: me });
      }
      message.reactions = list;
      redrawReactions(message);
    }).catch(function (err) { logError('Reaction failed:', err); });
  }

  function addReaction(messageId, emoji) { return toggleReaction(messageId, emoji); }

  function togglePin(messageId) {
    var message = findMessage(messageId);
    if (!message) return Promise.resolve();
    var unpin = !!message.pinned;
    return rpc(unpin ? 'message.unpin' : 'message.pin', { id: message.id }).then(function () {
      showToast(unpin ? 'Message unpinned' : 'Message pinned');
      message.pinned = !unpin;
      redrawActions(message);
    }).catch(function () { showToast('Failed to pin/unpin', 'error'); });
  }

  function copyMessageText(messageId) {
    var message = findMessage(messageId);
    if (!message) return Promise.resolve();
    var text = String(message.content || '');
    var done = function () { showToast('Copied to clipboard'); };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      return navigator.clipboard.writeText(text).then(done).catch(function () { showToast('Copy failed', 'error'); });
    }
    var area = document.createElement('textarea');
    area.value = text;
    document.body.appendChild(area);
    area.select();
    try { document.execCommand('copy'); done(); } catch (e) { showToast('Copy failed', 'error'); }
    area.remove();
    return Promise.resolve();
  }

  function deleteMessage(messageId) {
    var message = findMessage(messageId);
    if (!message) return Promise.resolve();
    if (!window.confirm('Delete this message?')) return Promise.resolve();
    return rpc('message.delete', { id: message.id }).then(function () {
      removeMessage(message.id);
      if (state.threadParent) renderThread();
      showToast('Message deleted');
    }).catch(function () { showToast('Failed to delete', 'error'); });
  }

  // Inline editing of a message on screen, in the main feed or the thread panel.
  function editMessage(messageId) {
    var message = findMessage(messageId);
    if (!message) return;
    var el = messageEl(messageId);
    var inThread = false;
    if (!el || (state.threadParent && findIn(state.threadReplies, messageId) && !findIn(state.messages, messageId))) {
      el = threadMessageEl(messageId);
      inThread = true;
    }
    if (!el) return;
    var content = el.querySelector('.message-content');
    if (!content || content.querySelector('.edit-box')) return;
    content.innerHTML = '<div class="edit-box"><textarea class="edit-input" rows="3"></textarea>' +
      '<div class="edit-actions"><button type="button" class="modal-btn cancel" data-edit="cancel">Cancel</button>' +
      '<button type="button" class="modal-btn primary" data-edit="save">Save</button></div></div>';
    var area = content.querySelector('textarea');
    area.value = String(message.content || '');
    var redraw = function () {
      if (inThread) redrawThreadMessageText(message);
      else redrawMessageText(message);
    };
    var save = function () {
      var text = area.value.trim();
      if (!text || text === String(message.content || '').trim()) { redraw(); return; }
      area.disabled = true;
      rpc('message.update', { id: message.id, content: text }).then(function () {
        message.content = text;
        message.edited = true;
        redraw();
        if (state.threadParent) reloadThreadReplies();
        showToast('Message updated');
      }).catch(function () {
        area.disabled = false;
        showToast('Failed to update', 'error');
      });
    };
    area.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); redraw(); }
      else if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); save(); }
    });
    content.querySelector('[data-edit="cancel"]').addEventListener('click', redraw);
    content.querySelector('[data-edit="save"]').addEventListener('click', save);
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  }

  function openContextMenu(event, messageId) {
    var message = findIn(state.messages, messageId);
    if (!message) return;
    event.preventDefault();
    closeContextMenu();
    var id = toId(message.id);
    var menu = document.createElement('div');
    menu.className = 'context-menu';
    menu.id = 'msg-context-menu';
    var html = '<div class="context-item" data-menu="copy"><i class="bi bi-clipboard"></i> Copy text</div>' +
      '<div class="context-item" data-menu="react"><i class="bi bi-emoji-smile"></i> Add reaction</div>' +
      '<div class="context-item" data-menu="thread"><i class="bi bi-chat-text"></i> Reply in thread</div>' +
      '<div class="context-item" data-menu="pin"><i class="bi bi-pin"></i> ' + (message.pinned ? 'Unpin message' : 'Pin message') + '</div>';
    if (isOwn(message)) {
      html += '<div class="context-divider"></div>' +
        '<div class="context-item" data-menu="edit"><i class="bi bi-pencil"></i> Edit message</div>' +
        '<div class="context-item danger" data-menu="delete"><i class="bi bi-trash"></i> Delete message</div>';
    }
    menu.innerHTML = html;
    var x = Math.min(event.clientX, window.innerWidth - 200 - 8);
    var y = Math.min(event.clientY, window.innerHeight - 200 - 8);
    menu.style.left = Math.max(8, x) + 'px';
    menu.style.top = Math.max(8, y) + 'px';
    menu.addEventListener('click', function (e) {
      var item = e.target.closest('[data-menu]');
      if (!item) return;
      var what = item.getAttribute('data-menu');
      var rect = item.getBoundingClientRect();
      closeContextMenu();
      if (what === 'copy') copyMessageText(id);
      else if (what === 'react') openEmojiPicker(rect, id);
      else if (what === 'thread') openThread(id);
      else if (what === 'pin') togglePin(id);
      else if (what === 'edit') editMessage(id);
      else if (what === 'delete') deleteMessage(id);
      e.stopPropagation();
    });
    document.body.appendChild(menu);
    contextMenuEl = menu;
  }

  function closeContextMenu() {
    if (contextMenuEl) { contextMenuEl.remove(); contextMenuEl = null; }
  }

  // ==========================================================================
  // 9. Composer: sending, formatting, typing, mentions, emoji, attachments
  // ==========================================================================

  function composerFor(target) {
    return target === 'thread'
      ? { input: $('thread-input'), button: $('thread-send-btn'), pending: state.threadPendingAttachments, rowId: 'pending-attachments-thread', panel: $('thread-panel') }
      : { input: $('msg-input'), button: $('send-btn'), pending: state.pendingAttachments, rowId: 'pending-attachments', panel: $('channel-view') };
  }

  function updateSendButton(target) {
    var c = composerFor(target);
    if (c.button && c.input) c.button.disabled = !(c.input.value.trim().length > 0 || c.pending.length > 0);
  }

  function resetInputHeight(input) { if (input) input.style.height = ''; }

  function autoGrow(el) {
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = Math.min(el.scrollHeight, 200) + 'px';
  }

  function sendMessage() {
    var c = composerFor('main');
    var input = c.input;
    if (!input) return Promise.resolve();
    var text = input.value.trim();
    var channel = state.currentChannel;
    var me = state.currentUser;
    if ((!text && state.pendingAttachments.length === 0) || !channel || !me) return Promise.resolve();
    var attachmentIds = state.pendingAttachments.map(function (a) { return a.id; });
    input.value = '';
    resetInputHeight(input);
    if (c.button) c.button.disabled = true;
    closeMentionPopup();
    var params = { channel_id: channel.id, user_id: me.id, content: text };
    if (attachmentIds.length > 0) params.attachment_ids = attachmentIds;
    state.pendingAttachments = [];
    renderPendingAttachments('main');
    stopTyping();
    return rpc('message.send', params).then(function (message) {
      if (state.currentChannel === channel) addMessage(message);
      scrollToBottom();
      if (message) markRead(message);
    }).catch(function (err) {
      logError('message.send failed:', err);
      showToast('Failed to send message', 'error');
    });
  }

  function handleInputKey(e) {
    if (mentionState.open) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        var n = mentionState.items.length;
        mentionState.index = (mentionState.index + (e.key === 'ArrowDown' ? 1 : -1) + n) % n;
        renderMentionPopup();
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        // The list's pick wins over sending.
        e.preventDefault();
        insertMention(mentionState.items[mentionState.index].id);
        return;
      }
      if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeMentionPopup(); return; }
    }
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      sendMessage();
      return;
    }
    if (e.key === 'ArrowUp' && e.target && e.target.value === '') {
      for (var i = state.messages.length - 1; i >= 0; i--) {
        if (isOwn(state.messages[i]) && !isHuddleAnchor(state.messages[i])) {
          e.preventDefault();
          editMessage(state.messages[i].id);
          return;
        }
      }
      return;
    }
    noteTyping();
    setTimeout(function () { updateSendButton('main'); }, 0);
  }

  function wrapSelection(input, before, after, selectInner) {
    var start = input.selectionStart, end = input.selectionEnd;
    var value = input.value;
    var selected = value.slice(start, end);
    input.value = value.slice(0, start) + before + selected + after + value.slice(end);
    input.focus();
    if (selectInner) input.setSelectionRange(start + before.length, start + before.length + selected.length);
    else input.setSelectionRange(start + before.length + selected.length + after.length, start + before.length + selected.length + after.length);
    autoGrow(input);
  }

  function insertFormat(marker) {
    var input = $('msg-input');
    if (!input) return;
    wrapSelection(input, marker, marker, true);
    updateSendButton('main');
  }

  function insertPrefix(prefix) {
    var input = $('msg-input');
    if (!input) return;
    var pos = input.selectionStart;
    var insert = '\n' + prefix;
    input.value = input.value.slice(0, pos) + insert + input.value.slice(input.selectionEnd);
    input.focus();
    input.setSelectionRange(pos + insert.length, pos + insert.length);
    autoGrow(input);
    updateSendButton('main');
  }

  function insertAtCaret(input, text) {
    var start = input.selectionStart != null ? input.selectionStart : input.value.length;
    var end = input.selectionEnd != null ? input.selectionEnd : start;
    input.value = input.value.slice(0, start) + text + input.value.slice(end);
    input.focus();
    input.setSelectionRange(start + text.length, start + text.length);
    autoGrow(input);
  }

  // Typing notices: one start per burst of keys, a stop after 3 s of quiet.
  function sendOnSocket(payload) {
    if (state.ws && state.ws.readyState === WebSocket.OPEN) state.ws.send(JSON.stringify(payload));
  }

  function noteTyping() {
    var channel = state.currentChannel, me = state.currentUser;
    if (!channel || !me || !state.ws || state.ws.readyState !== WebSocket.OPEN) return;
    if (!state.typingTimeout) {
      sendOnSocket({ type: 'typing.start', channel_id: channel.id, user_id: me.id, user_name: me.name });
    } else {
      clearTimeout(state.typingTimeout);
    }
    var channelId = channel.id;
    state.typingTimeout = setTimeout(function () {
      state.typingTimeout = null;
      sendOnSocket({ type: 'typing.stop', channel_id: channelId, user_id: me.id });
    }, TYPING_SEND_IDLE_MS);
  }

  function stopTyping() {
    if (!state.typingTimeout) return;
    clearTimeout(state.typingTimeout);
    state.typingTimeout = null;
    if (state.currentChannel && state.currentUser) {
      sendOnSocket({ type: 'typing.stop', channel_id: state.currentChannel.id, user_id: state.currentUser.id });
    }
  }

  function onTyping(ev) {
    if (!state.currentChannel || !sameId(ev.channel_id, state.currentChannel.id)) return;
    if (state.currentUser && sameId(ev.user_id, state.currentUser.id)) return;
    var uid = toId(ev.user_id);
    if (Number.isNaN(uid)) return;
    var timerKey = '_timeout_' + uid;
    if (state.typingUsers[timerKey]) clearTimeout(state.typingUsers[timerKey]);
    delete state.typingUsers[timerKey];
    if (ev.type === 'typing.start') {
      state.typingUsers[uid] = typeof ev.user_name === 'string' && ev.user_name ? ev.user_name : 'Someone';
      state.typingUsers[timerKey] = setTimeout(function () {
        delete state.typingUsers[uid];
        delete state.typingUsers[timerKey];
        renderTypingLine();
      }, TYPING_SHOW_MS);
    } else {
      delete state.typingUsers[uid];
    }
    renderTypingLine();
  }

  function clearTypingUsers() {
    Object.keys(state.typingUsers).forEach(function (k) {
      if (k.indexOf('_timeout_') === 0) clearTimeout(state.typingUsers[k]);
    });
    state.typingUsers = {};
    renderTypingLine();
  }

  function renderTypingLine() {
    var el = $('typing-indicator');
    if (!el) return;
    var names = Object.keys(state.typingUsers).filter(function (k) { return k.indexOf('_timeout_') !== 0; })
      .map(function (k) { return state.typingUsers[k]; });
    el.textContent = names.length === 0 ? '' :
      names.length === 1 ? names[0] + ' is typing...' : names.join(', ') + ' are typing...';
  }

  // Mention completion (main composer).
  function onMainInput() {
    var input = $('msg-input');
    if (!input) return;
    updateSendButton('main');
    var caret = input.selectionStart;
    var before = input.value.slice(0, caret);
    var at = before.lastIndexOf('@');
    if (at === -1 || (at > 0 && !/[ \n]/.test(before.charAt(at - 1)))) { closeMentionPopup(); return; }
    var query = before.slice(at + 1);
    if (/\s/.test(query)) { closeMentionPopup(); return; }
    var needle = query.toLowerCase();
    var items = state.users.filter(function (u) {
      return String(u.name || '').toLowerCase().indexOf(needle) !== -1 ||
        String(u.email || '').toLowerCase().indexOf(needle) !== -1;
    }).slice(0, 6);
    if (items.length === 0) { closeMentionPopup(); return; }
    mentionState = { open: true, items: items, index: 0, start: at };
    renderMentionPopup();
  }

  function renderMentionPopup() {
    var popup = $('mention-popup');
    if (!popup) return;
    popup.innerHTML = mentionState.items.map(function (u, i) {
      return '<div class="mention-item' + (i === mentionState.index ? ' active' : '') + '" data-action="mention" data-user-id="' +
        toId(u.id) + '">' + avatarHtml(u.name, 'avatar-xs') + '<span class="mention-name">' + esc(u.name) + '</span>' +
        '<span class="mention-email">' + esc(u.email || '') + '</span></div>';
    }).join('');
    popup.classList.add('open');
  }

  function closeMentionPopup() {
    mentionState = { open: false, items: [], index: 0, start: -1 };
    var popup = $('mention-popup');
    if (popup) { popup.classList.remove('open'); popup.innerHTML = ''; }
  }

  function insertMention(userId) {
    var user = findUser(userId);
    var input = $('msg-input');
    if (!user || !input || mentionState.start < 0) { closeMentionPopup(); return; }
    var start = mentionState.start;
    var caret = input.selectionStart;
    var text = '@' + user.name + ' ';
    input.value = input.value.slice(0, start) + text + input.value.slice(caret);
    input.focus();
    input.setSelectionRange(start + text.length, start + text.length);
    closeMentionPopup();
    updateSendButton('main');
  }

  // Emoji picker.
  var EMOJI = [
    ['Smileys', '😀 😃 😄 😁 😆 😅 🤣 😂 🙂 😊 😇 🥰 😍 😘 😋 😛 🤔 🤫 🤐 😑 😬 🙄 😴 🤢 🤮 🤧 🥳 🤩 😎 🤓 😤 😠 🤬 😈 💀 ☠️ 💩 🤡 👹 👻 👽 🤖'],
    ['Hands', '👍 👎 👌 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ ✋ 🤚 🖐️ 🖖 👋 🤝 🙏 ✍️ 💪 🦾 🫶 👏 🫡'],
    ['Hearts', '❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 💕 💖 💗 💘 💝'],
    ['Objects', '🔥 ⭐ 🌟 ✨ 💥 💫 🎉 🎊 🏆 🥇 🎯 💡 📌 📎 ✅ ❌ ⚠️ 💬 👀 🚀 ⏰ 🔔 📢 💻 🔧 🔑 🎵 📚']
  ].map(function (c) { return { name: c[0], emoji: c[1].split(' ') }; });

  function renderEmojiGrid(filter) {
    var grid = $('emoji-grid');
    if (!grid) return;
    var needle = String(filter || '');
    var html = '';
    EMOJI.forEach(function (cat) {
      var list = cat.emoji.filter(function (e) { return !needle || e.indexOf(needle) !== -1; });
      if (list.length === 0) return;
      if (!needle) html += '<div class="emoji-category">' + esc(cat.name) + '</div>';
      html += list.map(function (e) {
        return '<button type="button" class="emoji-btn" data-emoji="' + esc(e) + '">' + esc(e) + '</button>';
      }).join('');
    });
    grid.innerHTML = html || '<div class="emoji-empty">No emoji found</div>';
  }

  function placePicker(picker, rect) {
    picker.hidden = false;
    var w = picker.offsetWidth, h = picker.offsetHeight, m = 4;
    var top = rect.top - h - m;
    if (top < m) top = rect.bottom + m;
    var left = rect.left;
    if (left + w > window.innerWidth - m) left = Math.max(m, rect.right - w);
    if (top + h > window.innerHeight - m) top = window.innerHeight - m - h;
    picker.style.left = left + 'px';
    picker.style.top = Math.max(m, top) + 'px';
  }

  function openEmojiPicker(rect, target) {
    var picker = $('emoji-picker');
    if (!picker) return;
    emojiTarget = target;
    var search = $('emoji-search');
    if (search) search.value = '';
    renderEmojiGrid('');
    placePicker(picker, rect);
    if (search) search.focus();
  }

  function closeEmojiPicker() {
    var picker = $('emoji-picker');
    if (picker) picker.hidden = true;
    emojiTarget = null;
  }

  function isEmojiPickerOpen() { var p = $('emoji-picker'); return !!(p && !p.hidden); }

  function toggleEmojiPicker(event, target) {
    if (event && event.stopPropagation) event.stopPropagation();
    if (isEmojiPickerOpen() && emojiTarget === target) { closeEmojiPicker(); return; }
    var el = event && event.currentTarget && event.currentTarget.getBoundingClientRect ? event.currentTarget :
      (event && event.target && event.target.closest ? event.target.closest('button') : null);
    var rect = el ? el.getBoundingClientRect() : { top: window.innerHeight / 2, bottom: window.innerHeight / 2, left: 8, right: 8 };
    openEmojiPicker(rect, target === 'thread' ? 'thread' : 'main');
  }

  function showEmojiPickerForMsg(event, messageId) {
    if (event && event.stopPropagation) event.stopPropagation();
    var el = event && event.target && event.target.closest ? event.target.closest('button') || event.target : null;
    var rect = el ? el.getBoundingClientRect() : { top: window.innerHeight / 2, bottom: window.innerHeight / 2, left: 8, right: 8 };
    openEmojiPicker(rect, toId(messageId));
  }

  function filterEmojis(text) { renderEmojiGrid(text); }

  function pickEmoji(emoji) {
    var target = emojiTarget;
    closeEmojiPicker();
    if (target === 'main' || target === 'thread') {
      var c = composerFor(target);
      if (!c.input) return;
      insertAtCaret(c.input, emoji);
      if (c.button && c.input.value.trim()) c.button.disabled = false;
    } else if (typeof target === 'number' && !Number.isNaN(target)) {
      toggleReaction(target, emoji);
    }
  }

  // Attachments.
  function showAttachmentPicker(target) {
    target = target === 'thread' ? 'thread' : 'main';
    var chooser = document.createElement('input');
    chooser.type = 'file';
    chooser.multiple = true;
    chooser.hidden = true;
    chooser.addEventListener('change', function () {
      Array.prototype.forEach.call(chooser.files || [], function (file) { uploadFile(file, target); });
      chooser.remove();
    });
    document.body.appendChild(chooser);
    chooser.click();
  }

  function readAsBase64(file) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var url = String(reader.result || '');
        resolve(url.slice(url.indexOf(',') + 1));
      };
      reader.onerror = function () { reject(reader.error || new Error('read failed')); };
      reader.readAsDataURL(file);
    });
  }

  function uploadFile(file, target) {
    if (file.size > MAX_UPLOAD_BYTES) {
      showToast('File "' + file.name + '" too large (max 25MB)', 'error');
      return Promise.resolve();
    }
    return readAsBase64(file).then(function (data) {
      var params = { filename: file.name, data: data, mime_type: file.type || 'application/octet-stream' };
      if (state.currentWorkspace) params.workspace_id = state.currentWorkspace.id;
      return rpc('attachment.upload', params);
    }).then(function (attachment) {
      if (!attachment || attachment.id == null) throw new Error('no attachment');
      var list = target === 'thread' ? state.threadPendingAttachments : state.pendingAttachments;
      list.push(attachment);
      renderPendingAttachments(target);
      updateSendButton(target);
    }).catch(function () {
      showToast('Failed to upload "' + file.name + '"', 'error');
    });
  }

  function renderPendingAttachments(target) {
    var c = composerFor(target);
    var row = $(c.rowId);
    if (c.pending.length === 0) { if (row) row.remove(); return; }
    if (!row) {
      var box = c.input ? c.input.closest('.composer') : null;
      if (!box) return;
      row = document.createElement('div');
      row.id = c.rowId;
      row.className = 'pending-attachments';
      box.insertBefore(row, box.firstChild);
    }
    row.innerHTML = c.pending.map(function (a) {
      return '<span class="attachment-chip"><i class="bi bi-paperclip"></i> ' + esc(a.filename || 'attachment') +
        ' <button type="button" class="chip-remove" data-action="remove-pending" data-target="' + target +
        '" data-attachment-id="' + toId(a.id) + '" title="Remove">×</button></span>';
    }).join('');
  }

  function removePendingFrom(target, attachmentId) {
    var list = target === 'thread' ? state.threadPendingAttachments : state.pendingAttachments;
    var index = -1;
    for (var i = 0; i < list.length; i++) if (sameId(list[i].id, attachmentId)) { index = i; break; }
    if (index === -1) return Promise.resolve();
    var removed = list.splice(index, 1)[0];
    renderPendingAttachments(target);
    updateSendButton(target);
    return rpc('attachment.delete', { id: removed.id }).catch(function () {
      showToast('Couldn\u2019t remove \u201c' + (removed.filename || 'attachment') +
        '\u201d right now \u2014 will be cleaned up automatically', 'error');
    });
  }

  function removePendingAttachment(attachmentId) { return removePendingFrom('main', attachmentId); }
  function removeThreadPendingAttachment(attachmentId) { return removePendingFrom('thread', attachmentId); }

  function downloadAttachment(attachmentId) {
    return rpc('attachment.get', { id: toId(attachmentId), include_data: true }).then(function (a) {
      if (!a || typeof a.data !== 'string') throw new Error('no data');
      var bytes = atob(a.data);
      var buf = new Uint8Array(bytes.length);
      for (var i = 0; i < bytes.length; i++) buf[i] = bytes.charCodeAt(i);
      var url = URL.createObjectURL(new Blob([buf], { type: a.mime_type || 'application/octet-stream' }));
      var link = document.createElement('a');
      link.href = url;
      link.download = a.filename || 'attachment';
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
    }).catch(function () { showToast('Download failed', 'error'); });
  }

  // ==========================================================================
  // 10. Threads
  // ==========================================================================

  function threadMessageHtml(message, isParent) {
    var id = toId(message.id);
    var name = userName(message.user_id);
    var text = renderMarkdown(message.content);
    var body;
    if (isParent) {
      body = needsTruncation(message.content)
        ? '<div class="message-text-wrap truncated"><div class="message-text markdown-body">' + text + '</div></div>' +
          '<button type="button" class="show-more-btn" data-action="toggle-parent">Show more</button>'
        : '<div class="message-text markdown-body">' + text + '</div>';
    } else {
      body = messageTextHtml(message);
    }
    var out = '<div class="message thread-message' + (isParent ? ' thread-parent' : '') + '" id="' +
      (isParent ? 'thread-parent-' : 'thread-msg-') + id + '" data-msg-id="' + id + '">' +
      '<div class="message-gutter" data-action="profile">' + avatarHtml(name, '', message.user_id) + '</div>' +
      '<div class="message-body"><div class="message-header"><span class="message-author" data-action="profile">' + esc(name) +
      '</span><span class="message-time">' + esc(formatTime(message.created_at)) + '</span>' +
      (message.edited ? '<span class="message-edited">(edited)</span>' : '') + '</div>' +
      '<div class="message-content">' + body + '</div>';
    if (!isParent) {
      out += attachmentsHtml(message) + '<div class="message-reactions">' + reactionsHtml(message) + '</div>' +
        '</div><div class="message-actions">' + actionsHtml(message, true) + '</div></div>';
    } else {
      out += '</div></div>';
    }
    return out;
  }

  function renderThread() {
    var box = $('thread-messages');
    var parent = state.threadParent;
    if (!box || !parent) return;
    var n = state.threadReplies.length;
    var html = threadMessageHtml(parent, true);
    if (n > 0) {
      html += '<div class="thread-divider"><span>' + n + (n === 1 ? ' reply' : ' replies') + '</span></div>';
      html += state.threadReplies.map(function (m) { return threadMessageHtml(m, false); }).join('');
    }
    box.innerHTML = html;
    afterInsert(box);
    box.scrollTop = 0;
  }

  function redrawThreadMessageText(message) {
    var el = threadMessageEl(message.id) ||
      (state.threadParent && sameId(state.threadParent.id, message.id) ? document.getElementById('thread-parent-' + toId(message.id)) : null);
    if (!el) return;
    var content = el.querySelector('.message-content');
    if (!content) return;
    var tpl = document.createElement('template');
    tpl.innerHTML = threadMessageHtml(message, el.classList.contains('thread-parent'));
    var fresh = tpl.content.querySelector('.message-content');
    if (fresh) {
      content.replaceWith(fresh);
      afterInsert(fresh);
    }
  }

  // The gate for thread replies: no id, or an id already shown, is ignored.
  function addThreadReply(message) {
    if (!message || message.id == null || Number.isNaN(toId(message.id))) return false;
    if (findIn(state.threadReplies, message.id)) return false;
    state.threadReplies.push(message);
    renderThread();
    return true;
  }

  function openThread(messageId) {
    var parent = findIn(state.messages, messageId);
    if (!parent) return Promise.resolve();
    state.threadParent = parent;
    state.threadReplies = [];
    if (state.currentWorkspace && state.currentChannel) {
      writeRoute([state.currentWorkspace.id, state.currentChannel.id, 'thread', parent.id]);
    }
    var app = $('app');
    if (app) app.classList.add('thread-open');
    var panel = $('thread-panel');
    if (panel) panel.hidden = false;
    renderThread();
    return reloadThreadReplies();
  }

  function reloadThreadReplies() {
    var parent = state.threadParent;
    if (!parent) return Promise.resolve();
    return rpc('thread.replies', { thread_id: parent.id })
      .catch(function (err) { logError('thread.replies failed:', err); return []; })
      .then(function (replies) {
        if (state.threadParent !== parent) return;
        // Replies that arrived live while the list was loading stay.
        var fetched = Array.isArray(replies) ? replies : [];
        var merged = fetched.slice();
        state.threadReplies.forEach(function (m) { if (!findIn(merged, m.id)) merged.push(m); });
        state.threadReplies = merged;
        renderThread();
      });
  }

  function closeThread(options) {
    var pending = state.threadPendingAttachments;
    state.threadParent = null;
    state.threadReplies = [];
    state.threadPendingAttachments = [];
    pending.forEach(function (a) {
      rpc('attachment.delete', { id: a.id }).catch(function (err) { logError('attachment.delete failed:', err); });
    });
    if (!(options && options.keepRoute) && state.currentWorkspace && state.currentChannel) {
      writeRoute([state.currentWorkspace.id, state.currentChannel.id]);
    }
    var app = $('app');
    if (app) app.classList.remove('thread-open');
    var panel = $('thread-panel');
    if (panel) panel.hidden = true;
    var box = $('thread-messages');
    if (box) box.innerHTML = '';
    var row = $('pending-attachments-thread');
    if (row) row.remove();
  }

  function sendThreadReply() {
    var c = composerFor('thread');
    var input = c.input;
    var parent = state.threadParent;
    var me = state.currentUser;
    if (!input || !parent || !me) return Promise.resolve();
    var text = input.value.trim();
    if (!text && state.threadPendingAttachments.length === 0) return Promise.resolve();
    var params = { channel_id: parent.channel_id, user_id: me.id, content: text, thread_id: parent.id };
    var ids = state.threadPendingAttachments.map(function (a) { return a.id; });
    if (ids.length > 0) params.attachment_ids = ids;
    input.value = '';
    resetInputHeight(input);
    if (c.button) c.button.disabled = true;
    state.threadPendingAttachments = [];
    renderPendingAttachments('thread');
    return rpc('message.send', params).then(function (message) {
      if (state.threadParent === parent) addThreadReply(message);
    }).catch(function (err) {
      logError('Reply failed:', err);
      showToast('Failed to send reply', 'error');
    });
  }

  function handleThreadKey(e) {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      sendThreadReply();
      return;
    }
    setTimeout(function () { updateSendButton('thread'); }, 0);
  }

  function toggleThreadParent() {
    var el = state.threadParent ? document.getElementById('thread-parent-' + toId(state.threadParent.id)) : null;
    if (el) toggleMore(el);
  }

  function toggleMore(messageElement) {
    var wrap = messageElement.querySelector('.message-text-wrap');
    var btn = messageElement.querySelector('.show-more-btn');
    if (!wrap || !btn) return;
    var collapsed = wrap.classList.toggle('truncated');
    btn.textContent = collapsed ? 'Show more' : 'Show less';
  }

  // ==========================================================================
  // 11. Page-wide keys, shortcuts dialog, editor hand-off, delegated clicks
  // ==========================================================================

  var SHORTCUTS = [
    ['Enter', 'Send message'], ['Shift+Enter', 'New line'], ['Ctrl+K', 'Search channels'],
    ['Escape', 'Close panel / cancel edit'], ['Ctrl+B', 'Bold text'], ['Ctrl+I', 'Italic text'],
    ['@name', 'Mention a user'], ['Up', 'Edit last message (when input empty)'], ['Ctrl+/', 'Show this help']
  ];

  function openOverlay(id, innerHtml) {
    var old = document.getElementById(id);
    if (old) old.remove();
    var overlay = document.createElement('div');
    overlay.className = 'modal-overlay';
    overlay.id = id;
    overlay.innerHTML = '<div class="modal-dialog">' + innerHtml + '</div>';
    overlay.addEventListener('click', function (e) {
      if (e.target === overlay || (e.target.closest && e.target.closest('[data-close]'))) overlay.remove();
    });
    document.body.appendChild(overlay);
    return overlay;
  }

  function showKeyboardShortcuts() {
    openOverlay('shortcuts-modal', '<h3>Keyboard Shortcuts</h3><table class="shortcuts-table">' +
      SHORTCUTS.map(function (row) {
        return '<tr><td><kbd>' + esc(row[0]) + '</kbd></td><td>' + esc(row[1]) + '</td></tr>';
      }).join('') + '</table><div class="modal-actions"><button type="button" class="modal-btn primary" data-close>Close</button></div>');
  }

  function onDocumentKey(e) {
    if (e.key === 'Escape') {
      if (isEmojiPickerOpen()) { closeEmojiPicker(); return; }
      var overlay = document.querySelector('body > .modal-overlay:not([hidden])');
      if (overlay) {
        if (overlay.id === 'canvas-picker-modal') hideCanvasPicker();
        else overlay.remove();
        return;
      }
      if (state.threadParent) closeThread();
      return;
    }
    if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) { e.preventDefault(); showSearchModal(); return; }
    if ((e.ctrlKey || e.metaKey) && e.key === '/') { e.preventDefault(); showKeyboardShortcuts(); }
  }

  // An edit saved in the editor page comes back through storage.
  function onStorage(e) {
    if (!e.key || e.key.indexOf(EDIT_SAVED_PREFIX) !== 0) return;
    var id = toId(e.key.slice(EDIT_SAVED_PREFIX.length));
    try { window.localStorage.removeItem(e.key); } catch (err) { /* ignore */ }
    if (e.newValue === null || Number.isNaN(id)) return;
    var message = findIn(state.messages, id);
    if (!message) return;
    message.content = e.newValue;
    message.edited = true;
    renderMessages();
    showToast('Message updated');
  }

  function onDocumentClick(e) {
    closeContextMenu();
    var target = e.target;
    if (isEmojiPickerOpen()) {
      var picker = $('emoji-picker');
      if (!picker.contains(target) && !(target.closest && target.closest('.composer-btn, .msg-action'))) closeEmojiPicker();
    }
    var menu = $('ws-dropdown');
    if (menu && menu.classList.contains('open') && !(target.closest && target.closest('#ws-header, #ws-dropdown'))) {
      closeWorkspaceSwitcher();
    }
    if (mentionState.open && !(target.closest && target.closest('#mention-popup, #msg-input'))) closeMentionPopup();
  }

  // Clicks on rendered rows: the element carries `data-action` and numeric ids.
  function onActionClick(e) {
    var el = e.target.closest ? e.target.closest('[data-action]') : null;
    if (!el) return;
    var action = el.getAttribute('data-action');
    var msgEl = el.closest('[data-msg-id]');
    var msgId = msgEl ? toId(msgEl.getAttribute('data-msg-id')) : NaN;
    switch (action) {
      case 'open-channel': selectChannel(toId(el.getAttribute('data-channel-id'))); break;
      case 'join-huddle': e.stopPropagation(); joinHuddleFromSidebar(toId(el.getAttribute('data-channel-id'))); break;
      case 'pick-workspace': pickWorkspace(toId(el.getAttribute('data-workspace-id'))); break;
      case 'pick-user': pickUser(toId(el.getAttribute('data-user-id'))); break;
      case 'mention': e.preventDefault(); insertMention(toId(el.getAttribute('data-user-id'))); break;
      case 'remove-pending':
        if (el.getAttribute('data-target') === 'thread') removeThreadPendingAttachment(toId(el.getAttribute('data-attachment-id')));
        else removePendingAttachment(toId(el.getAttribute('data-attachment-id')));
        break;
      case 'react': toggleReaction(msgId, el.getAttribute('data-emoji')); break;
      case 'react-picker': showEmojiPickerForMsg(e, msgId); break;
      case 'open-thread': e.preventDefault(); openThread(msgId); break;
      case 'pin': togglePin(msgId); break;
      case 'edit': editMessage(msgId); break;
      case 'delete': deleteMessage(msgId); break;
      case 'toggle-more': if (msgEl) toggleMore(msgEl); break;
      case 'toggle-parent': toggleThreadParent(); break;
      case 'download': e.preventDefault(); downloadAttachment(toId(el.getAttribute('data-attachment-id'))); break;
      case 'profile': {
        var m = findMessage(msgId);
        if (m) showUserProfilePopover(e, toId(m.user_id));
        break;
      }
      default: break;
    }
  }

  function onEmojiGridClick(e) {
    var btn = e.target.closest ? e.target.closest('.emoji-btn') : null;
    if (btn) { e.stopPropagation(); pickEmoji(btn.getAttribute('data-emoji')); }
  }

  function onContextMenu(e) {
    var msgEl = e.target.closest ? e.target.closest('#messages-list [data-msg-id]') : null;
    if (!msgEl) { closeContextMenu(); return; }
    openContextMenu(e, toId(msgEl.getAttribute('data-msg-id')));
  }

  // ==========================================================================
  // 12. Dialogs, canvases and huddles
  // ==========================================================================
  //
  // PLACEHOLDERS. The dialogs (first-run setup, create channel, members, direct
  // messages, channel details, add people, browse, pinned messages, search,
  // notifications, user profile), the canvases list, picker and cards, browser
  // notifications and the huddle controls are a separate piece of work that
  // has not been written yet. Until it lands, each entry point below exists so
  // that the page's buttons and the event handling above call something safe:
  // they do nothing, or the least that keeps the rest of the client working
  // (member count, hiding the canvas picker, the "not loaded" huddle toast).

  function placeholder(name) {
    console.info(name + ': not available yet');
  }

  function showFirstRunSetup() { placeholder('First-run setup'); }
  function showCreateChannelModal() { placeholder('Create channel'); }
  function createChannel() { placeholder('Create channel'); }
  function showMembersPanel() { placeholder('Members'); }
  function showNewDmModal() { placeholder('New direct message'); }
  function filterDmUsers() { /* placeholder: no direct-message dialog yet */ }
  function dmSearchKey() { /* placeholder: no direct-message dialog yet */ }
  function setDmAcActive() { /* placeholder: no direct-message dialog yet */ }
  function pickDmUser() { placeholder('New direct message'); }
  function startDm() { placeholder('Direct message'); }
  function showChannelDetailsPanel() { placeholder('Channel details'); }
  function showAddPeopleModal() { placeholder('Add people'); }
  function leaveChannel() { placeholder('Leave channel'); }
  function showUserProfilePopover() { /* placeholder: no profile popover yet */ }
  function browseChannels() { placeholder('Browse channels'); }
  function showPinnedMessages() { placeholder('Pinned messages'); }
  function showSearchModal() { placeholder('Search'); }
  function showNotifications() { placeholder('Notifications'); }
  function showMentionNotification() { /* placeholder: no browser notifications yet */ }

  // Member count in the channel header (kept here so that opening a channel
  // shows it; the members dialog itself is a placeholder).
  function refreshMemberCount() {
    var channel = state.currentChannel;
    if (!channel) return Promise.resolve();
    return rpc('channel.member.list', { channel_id: channel.id }).then(function (members) {
      var el = $('member-count');
      if (el && Array.isArray(members) && state.currentChannel === channel) el.textContent = String(members.length);
    }).catch(function (err) { logError('channel.member.list failed:', err); });
  }

  // Canvases: placeholder. The list is kept in the store; nothing is drawn,
  // and canvas cards in messages keep their "Canvas #" title.
  function loadCanvases() {
    var ws = state.currentWorkspace;
    if (!ws) return Promise.resolve();
    return rpc('canvas.list', { workspace_id: ws.id }).then(function (list) {
      if (state.currentWorkspace === ws) state.canvases = Array.isArray(list) ? list : [];
    }).catch(function () { state.canvases = []; });
  }
  function fillCanvasCards() { /* placeholder: previews are not fetched yet */ }
  function createCanvas() { placeholder('New canvas'); }
  function openCanvas() { placeholder('Open canvas'); }
  function showCanvasPicker() { placeholder('Canvas picker'); }
  function hideCanvasPicker() { var m = $('canvas-picker-modal'); if (m) m.hidden = true; }
  function filterCanvasPicker() { /* placeholder: no canvas picker yet */ }

  // Huddles: placeholder. Without the huddle module the controls answer that
  // the feature is not loaded; with it, nothing is wired yet.
  function huddleMissing() {
    if (typeof HuddleManager === 'undefined' || !HuddleManager) {
      showToast('Huddle feature not loaded', 'error');
      return true;
    }
    return false;
  }
  function toggleHuddle() {
    if (!state.currentChannel || !state.currentUser) return;
    if (huddleMissing()) return;
    placeholder('Huddle');
  }
  function joinHuddleFromSidebar() {
    if (huddleMissing()) return;
    placeholder('Huddle');
  }
  function huddleLeave() { if (!huddleMissing()) placeholder('Huddle'); }
  function huddleToggleMute() { if (!huddleMissing()) placeholder('Huddle'); }
  function initHuddleUI() { /* placeholder: no huddle bar or poll yet */ }
  function refreshChannelHuddleIndicator() { /* placeholder: huddle indicators are not refreshed yet */ }

  // ==========================================================================
  // 13. init, destroy, and what is published on `window`
  // ==========================================================================

  function listen(target, type, fn, options) {
    if (!target) return;
    target.addEventListener(type, fn, options);
    listeners.push([target, type, fn, options]);
  }

  function onMessagesScroll() { updateScrollButton(); }

  function init() {
    if (started) return;
    started = true;
    listen(messagesContainer(), 'scroll', onMessagesScroll, { passive: true });
    listen(document, 'contextmenu', onContextMenu);
    listen($('msg-input'), 'input', onMainInput);
    listen($('thread-input'), 'input', function () { updateSendButton('thread'); });
    listen(document, 'click', onDocumentClick);
    listen(document, 'click', onActionClick);
    listen($('emoji-grid'), 'click', onEmojiGridClick);
    listen(document, 'keydown', onDocumentKey);
    listen(window, 'hashchange', onHashChange);
    listen(window, 'storage', onStorage);
    return startUp().then(function () { initHuddleUI(); });
  }

  function destroy() {
    started = false;
    listeners.forEach(function (l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    listeners = [];
    if (reconnectTimer) { clearTimeout(reconnectTimer); reconnectTimer = null; }
    if (state.ws) {
      var ws = state.ws;
      state.ws = null;
      try { ws.close(); } catch (e) { /* ignore */ }
    }
    if (state._notifInterval) { clearInterval(state._notifInterval); state._notifInterval = undefined; }
    if (state.typingTimeout) { clearTimeout(state.typingTimeout); state.typingTimeout = null; }
    Object.keys(state.typingUsers).forEach(function (k) {
      if (k.indexOf('_timeout_') === 0) clearTimeout(state.typingUsers[k]);
    });
    state.currentUser = null;
    state.currentWorkspace = null;
    state.currentChannel = null;
    state.workspaces = [];
    state.channels = [];
    state.users = [];
    state.messages = [];
    state.threadParent = null;
    state.threadReplies = [];
    state.pendingAttachments = [];
    state.threadPendingAttachments = [];
    state.threadCounts = {};
    state.typingUsers = {};
    state.unreadCounts = {};
    state.dmPeers = {};
  }

  var published = {
    rpc: rpc, state: state, sendMessage: sendMessage, toggleReaction: toggleReaction, openThread: openThread,
    closeThread: closeThread, sendThreadReply: sendThreadReply, handleThreadKey: handleThreadKey,
    toggleThreadParent: toggleThreadParent, showCreateChannelModal: showCreateChannelModal, createChannel: createChannel,
    showNewDmModal: showNewDmModal, showMembersPanel: showMembersPanel, showEmojiPickerForMsg: showEmojiPickerForMsg,
    toggleEmojiPicker: toggleEmojiPicker, filterEmojis: filterEmojis, pickEmoji: pickEmoji, addReaction: addReaction,
    showAttachmentPicker: showAttachmentPicker, removePendingAttachment: removePendingAttachment,
    removeThreadPendingAttachment: removeThreadPendingAttachment, downloadAttachment: downloadAttachment,
    editMessage: editMessage, deleteMessage: deleteMessage, copyMessageText: copyMessageText,
    handleInputKey: handleInputKey, autoGrow: autoGrow, insertFormat: insertFormat, insertPrefix: insertPrefix,
    scrollToBottom: scrollToBottom, filterChannels: filterChannels, toggleSection: toggleSection,
    showKeyboardShortcuts: showKeyboardShortcuts, toggleWorkspaceSwitcher: toggleWorkspaceSwitcher,
    pickWorkspace: pickWorkspace, selectChannel: selectChannel, startDm: startDm, pickUser: pickUser,
    insertMention: insertMention, closeContextMenu: closeContextMenu, pickDmUser: pickDmUser,
    showSearchModal: showSearchModal, showNotifications: showNotifications, togglePin: togglePin,
    showPinnedMessages: showPinnedMessages, showChannelDetailsPanel: showChannelDetailsPanel,
    showAddPeopleModal: showAddPeopleModal, leaveChannel: leaveChannel, showUserProfilePopover: showUserProfilePopover,
    browseChannels: browseChannels, updateUnreadCounts: updateUnreadCounts, createCanvas: createCanvas,
    openCanvas: openCanvas, showCanvasPicker: showCanvasPicker, hideCanvasPicker: hideCanvasPicker,
    filterCanvasPicker: filterCanvasPicker, dmSearchKey: dmSearchKey, filterDmUsers: filterDmUsers,
    setDmAcActive: setDmAcActive, toggleHuddle: toggleHuddle, joinHuddleFromSidebar: joinHuddleFromSidebar,
    huddleLeave: huddleLeave, huddleToggleMute: huddleToggleMute, initHuddleUI: initHuddleUI,
    refreshChannelHuddleIndicator: refreshChannelHuddleIndicator,
    // View operations of the message list and sidebar.
    renderChannelList: renderChannelList, loadMessages: loadMessages, renderMessages: renderMessages
  };
  Object.keys(published).forEach(function (name) { window[name] = published[name]; });

  return { init: init, destroy: destroy };
})();
