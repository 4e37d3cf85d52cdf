// Injected into every page of the browser figures before the page's own
// scripts (an init script; plain script, no module). It records when the
// open channel's messages are on screen:
//   shownAt  every message is in the list and every code block and diagram
//            that lies in the visible part of the list is drawn;
//   allAt    every code block and diagram of the list is drawn;
//   diagramsInView  how many diagrams lay in the visible part when shown;
//   firstCallAt     when the first RPC call went out.
// Times are performance.now() of the page (0 = navigation start). With
// window.__probeLibraries set it also sums the time spent in the libraries
// the client calls (marked, highlight.js, DOMPurify, Mermaid) and in RPC.
(function () {
  const probe = window.__probe = {
    messages: window.__probeMessages || 100,
    channel: null,
    startAt: 0,
    shownAt: null,
    allAt: null,
    diagramsInView: null,
    lib: { markdown: 0, highlight: 0, sanitize: 0, sanitizeSvg: 0, diagramFirst: null, diagramLast: null, diagrams: 0 },
    rpc: [],
  };
  const route = /^#\/\d+\/(\d+)/.exec(location.hash);
  if (route) probe.channel = Number(route[1]);

  // Watches for the given channel from now on (channel switch).
  probe.expect = function (channelId) {
    probe.channel = channelId;
    probe.startAt = performance.now();
    probe.shownAt = probe.allAt = null;
    requestAnimationFrame(check);
  };

  function drawnCode(code) { return !!code.querySelector('span'); }
  function drawnDiagram(el) { return !!el.querySelector(':scope > svg') || el.classList.contains('mermaid-error'); }

  function check() {
    if (probe.allAt !== null) return;
    const list = document.getElementById('messages-list');
    const st = window.state;
    if (list && st && st.currentChannel && Number(st.currentChannel.id) === probe.channel &&
        list.querySelectorAll('.message').length >= probe.messages) {
      const view = document.getElementById('messages-container').getBoundingClientRect();
      let visibleDone = true, allDone = true, diagramsInView = 0;
      const inView = function (el) {
        const r = el.getBoundingClientRect();
        return r.bottom > view.top && r.top < view.bottom;
      };
      const consider = function (el, drawn) {
        if (drawn) return;
        allDone = false;
        if (inView(el)) visibleDone = false;
      };
      list.querySelectorAll('pre > code').forEach(function (code) {
        if (!code.closest('.mermaid-container')) consider(code, drawnCode(code));
      });
      list.querySelectorAll('.mermaid-container').forEach(function (el) {
        consider(el, drawnDiagram(el));
        if (probe.shownAt === null && inView(el)) diagramsInView += 1;
      });
      const now = performance.now();
      if (visibleDone && probe.shownAt === null) {
        probe.shownAt = now;
        probe.diagramsInView = diagramsInView;
      }
      if (allDone) { probe.allAt = now; return; }
    }
    requestAnimationFrame(check);
  }
  requestAnimationFrame(check);

  // When the first RPC call went out (the end of the head's scripts and the
  // start of the start-up calls).
  probe.firstCallAt = null;
  const pageFetch = window.fetch;
  window.fetch = function (url, init) {
    if (probe.firstCallAt === null && init && init.method === 'POST') probe.firstCallAt = performance.now();
    return pageFetch.apply(this, arguments);
  };

  if (!window.__probeLibraries) return;

  // Library globals are wrapped on first use after the page's scripts define
  // them (marked's bundle assigns an empty object first and fills it after).
  function timed(fn, add) {
    return function () {
      const t = performance.now();
      try { return fn.apply(this, arguments); } finally { add(performance.now() - t); }
    };
  }
  let inParse = 0;
  const wrap = {
    hljs(h) {
      h.highlight = timed(h.highlight, function (ms) { probe.lib.highlight += ms; if (inParse) probe.lib.markdown -= ms; });
      h.highlightAuto = timed(h.highlightAuto, function (ms) { probe.lib.highlight += ms; if (inParse) probe.lib.markdown -= ms; });
      return true;
    },
    marked(m) {
      const Base = m.Marked;
      if (typeof Base !== 'function') return false;
      m.Marked = class extends Base {
        constructor(...args) {
          super(...args);
          const parse = this.parse;
          this.parse = function () {
            inParse += 1;
            const t = performance.now();
            try { return parse.apply(this, arguments); } finally { inParse -= 1; probe.lib.markdown += performance.now() - t; }
          };
        }
      };
      return true;
    },
    DOMPurify(p) {
      const sanitize = p.sanitize;
      p.sanitize = function (html) {
        const t = performance.now();
        try { return sanitize.apply(this, arguments); } finally {
          const ms = performance.now() - t;
          if (typeof html === 'string' && html.startsWith('<svg')) probe.lib.sanitizeSvg += ms; else probe.lib.sanitize += ms;
        }
      };
      return true;
    },
    mermaid(m) {
      const render = m.render;
      m.render = function () {
        const t = performance.now();
        if (probe.lib.diagramFirst === null) probe.lib.diagramFirst = t;
        probe.lib.diagrams += 1;
        const done = function () { probe.lib.diagramLast = performance.now(); };
        const out = render.apply(this, arguments);
        Promise.resolve(out).then(done, done);
        return out;
      };
      return true;
    },
  };
  Object.keys(wrap).forEach(function (name) {
    let value, wrapped = false;
    Object.defineProperty(window, name, {
      configurable: true,
      get() {
        if (!wrapped && value) wrapped = wrap[name](value);
        return value;
      },
      set(v) { value = v; wrapped = false; },
    });
  });
  const fetch = window.fetch;
  window.fetch = function (url, init) {
    const t = performance.now();
    let method = null;
    try { method = init && init.body ? JSON.parse(init.body).method : null; } catch (e) { method = null; }
    const out = fetch.apply(this, arguments);
    if (method) {
      out.then(function (r) { return r.clone().text(); }).then(function () {
        probe.rpc.push({ method, start: t, end: performance.now() });
      }, function () {});
    }
    return out;
  };
})();
