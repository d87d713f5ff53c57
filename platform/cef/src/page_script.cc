// The page objects every context gets, written in script over a handful of natives.
#include "page_script.h"

namespace cef_impl {

// Evaluates to a function that puts the page objects on |g| and returns the entry points through
// which the engine reaches them afterwards. Page calls such as open, setTimeout or setting
// location go out through the natives |N|; timers, mouse input, loads and errors come back in
// through the returned object, which hands them to listeners. All state lives in the closure, one
// set for each call of the function: the element list |all|, the focused element |active|,
// |timers|, |frameElements| and the mouse and popup state. Page scripts that register load
// listeners must run before finishLoad, which fires those events once.
const char kPageBootstrap[] = R"JS((function (g, N, elementsJson, href, title, frameName, crossOrigin) {
  'use strict';
  function listen(t, f) { if (typeof f === 'function') (this.__l[t] = this.__l[t] || []).push(f); }
  function unlisten(t, f) { var a = this.__l[t]; if (a) { var i = a.indexOf(f); if (i >= 0) a.splice(i, 1); } }
  function dispatch(e) {
    if (!e.target) e.target = this;
    e.currentTarget = this;
    // Each listener runs as page code the engine calls: what it throws is reported, and the others still run.
    var a = (this.__l[e.type] || []).slice();
    for (var i = 0; i < a.length; i++) N.invoke(a[i], this, e);
    var h = this['on' + e.type];
    if (typeof h === 'function') N.invoke(h, this, e);
    return !e.defaultPrevented;
  }
  function Event(type) { this.type = type; this.defaultPrevented = false; this.target = null; }
  Event.prototype.preventDefault = function () { this.defaultPrevented = true; };
  Event.prototype.stopPropagation = function () { this.cancelBubble = true; };
  Event.prototype.stopImmediatePropagation = Event.prototype.stopPropagation;
  function target(o) {
    Object.defineProperty(o, '__l', {value: {}, enumerable: false});
    // Bound, so that the global's own functions work when called bare, as pages do.
    o.addEventListener = function (t, f) { listen.call(o, t, f); };
    o.removeEventListener = function (t, f) { unlisten.call(o, t, f); };
    o.dispatchEvent = function (e) { return dispatch.call(o, e); };
    return o;
  }
  function fire(o, type) { return o.dispatchEvent(new Event(type)); }
  function InitEvent(type, init) {
    Event.call(this, type);
    this.cancelable = true;
    for (var k in init) this[k] = init[k];
  }
  function ErrorEvent(type, init) { InitEvent.call(this, type, init); }
  ErrorEvent.prototype = Object.create(Event.prototype);
  ErrorEvent.prototype.constructor = ErrorEvent;
  function PromiseRejectionEvent(type, init) { InitEvent.call(this, type, init); }
  PromiseRejectionEvent.prototype = Object.create(Event.prototype);
  PromiseRejectionEvent.prototype.constructor = PromiseRejectionEvent;
  // An error nobody caught: the window's 'error' listeners get the event, then onerror its fields; a
  // listener's preventDefault() or onerror's true handles it.
  function reportError(message, filename, lineno, colno, error) {
    var e = new ErrorEvent('error', {message: message, filename: filename, lineno: lineno, colno: colno,
                                     error: error});
    e.target = e.currentTarget = g;
    var a = (g.__l.error || []).slice();
    for (var i = 0; i < a.length; i++) N.invoke(a[i], g, e);
    var h = g.onerror;
    if (typeof h === 'function') {
      N.invoke(function () {
        if (h.call(g, message, filename, lineno, colno, error) === true) e.preventDefault();
      }, g, e);
    }
    return e.defaultPrevented;
  }
  function reportRejection(promise, reason) {
    return !g.dispatchEvent(new PromiseRejectionEvent('unhandledrejection', {promise: promise, reason: reason}));
  }

  // console
  function text(args) {
    var out = [];
    for (var i = 0; i < args.length; i++) {
      var v = args[i];
      if (typeof v === 'string') out.push(v);
      else if (v && typeof v === 'object' && !(v instanceof Error)) {
        try { out.push(JSON.stringify(v)); } catch (x) { out.push(String(v)); }
      } else out.push(String(v));
    }
    return out.join(' ');
  }
  function level(n) { return function () { N.console(n, text(arguments)); }; }
  g.console = {debug: level(0), log: level(1), info: level(1), warn: level(2), error: level(3), trace: level(1),
               assert: function (c) { if (!c) N.console(3, 'Assertion failed: ' +
                   text(Array.prototype.slice.call(arguments, 1))); }};

  // timers
  var timers = {}, nextTimer = 1;
  function addTimer(f, ms, args, repeat) {
    var id = nextTimer++;
    timers[id] = {f: f, args: args, repeat: repeat};
    N.setTimer(id, Math.max(0, Number(ms) || 0), repeat);
    return id;
  }
  g.setTimeout = function (f, ms) { return addTimer(f, ms, Array.prototype.slice.call(arguments, 2), false); };
  g.setInterval = function (f, ms) { return addTimer(f, ms, Array.prototype.slice.call(arguments, 2), true); };
  g.clearTimeout = g.clearInterval = function (id) { if (timers[id]) { delete timers[id]; N.clearTimer(id); } };
  g.requestAnimationFrame = function (f) { return g.setTimeout(function () { f(Date.now()); }, 16); };
  g.cancelAnimationFrame = g.clearTimeout;

  // window and location
  g.window = g; g.self = g;
  g.name = frameName;
  target(g);
  g.Event = Event;
  g.ErrorEvent = ErrorEvent;
  g.PromiseRejectionEvent = PromiseRejectionEvent;
  g.open = function (url, name) { N.open(String(url === undefined ? 'about:blank' : url), String(name || '')); return null; };
  g.alert = function () {};
  var m = /^([a-z][a-z0-9+.-]*:)(?:\/\/([^\/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/i.exec(href) || [];
  var location = {
    href: href, protocol: m[1] || '', host: m[2] || '', hostname: m[2] || '', pathname: m[3] || '',
    search: m[4] || '', hash: m[5] || '', origin: (m[1] === 'file:' ? 'file://' : (m[1] || '') + '//' + (m[2] || '')),
    assign: function (u) { N.navigate(String(u)); }, replace: function (u) { N.navigate(String(u)); },
    reload: function () { N.navigate(href); }, toString: function () { return href; }
  };
  Object.defineProperty(location, 'href', {get: function () { return href; }, set: function (u) { N.navigate(String(u)); }});
  Object.defineProperty(g, 'location', {get: function () { return location; }, set: function (u) { N.navigate(String(u)); }});
  g.navigator = {userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)', language: 'en-US'};

  // frames: another frame's window is its global when both documents share an origin; otherwise a window
  // whose every property but a few harmless ones throws
  function securityError() {
    var e = new Error('Blocked a frame with origin "' + location.origin +
                      '" from accessing a cross-origin frame.');
    e.name = 'SecurityError';
    return e;
  }
  function crossOriginWindow() {
    var open = {closed: false, postMessage: function () {}};
    return new Proxy({}, {
      get: function (t, k) {
        if (Object.prototype.hasOwnProperty.call(open, k)) return open[k];
        throw securityError();
      },
      set: function () { throw securityError(); },
      defineProperty: function () { throw securityError(); },
      deleteProperty: function () { throw securityError(); },
      has: function () { throw securityError(); },
      ownKeys: function () { throw securityError(); },
      getOwnPropertyDescriptor: function () { throw securityError(); }
    });
  }
  function windowOf(w) { return w === crossOrigin ? crossOriginWindow() : w; }
  function relative(which) { return function () { return windowOf(N.relativeWindow(which)) || g; }; }
  Object.defineProperty(g, 'parent', {get: relative('parent')});
  Object.defineProperty(g, 'top', {get: relative('top')});
  Object.defineProperty(g, 'frameElement', {get: function () { return N.frameElement() || null; }});
  Object.defineProperty(g, 'frames', {get: function () {
    return N.childFrames().map(function (i) { return windowOf(N.frameWindow(i)); });
  }});
  Object.defineProperty(g, 'length', {get: function () { return N.childFrames().length; }});

  // document and elements
  var active = null;
  var document = target({URL: href, documentURI: href, readyState: 'loading', title: title});
  var frameElements = {};  // frame index -> its iframe element
  function frameOf(el) {
    Object.defineProperty(el, 'src', {get: function () { return el.__attrs.src || ''; },
                                      set: function (v) { el.setAttribute('src', v); }});
    Object.defineProperty(el, 'name', {get: function () { return el.__attrs.name || ''; },
                                       set: function (v) { el.__attrs.name = String(v); }});
    Object.defineProperty(el, 'contentWindow', {get: function () {
      return el.__frame ? windowOf(N.frameWindow(el.__frame)) : null;
    }});
    Object.defineProperty(el, 'contentDocument', {get: function () {
      var w = el.contentWindow;
      try { return w ? w.document : null; } catch (x) { return null; }
    }});
  }
  // Inserting and removing iframes are the only changes a page can make to its document's elements.
  function attach(el) {
    var index = N.attachFrame(el.__attrs.name || '', el.__attrs.src || '');
    if (index > 0) { el.__frame = index; frameElements[index] = el; }
  }
  function insert(parent, el) {
    if (!el || el.tagName !== 'IFRAME')
      throw new Error('Only iframe elements can be inserted into this document');
    if (el.parentNode) remove(el);
    el.parentNode = parent;
    all.push(el);
    attach(el);
    return el;
  }
  function remove(el) {
    if (el.tagName !== 'IFRAME') throw new Error('Only iframe elements can be removed from this document');
    var i = all.indexOf(el);
    if (i >= 0) all.splice(i, 1);
    el.parentNode = null;
    if (el.__frame) {
      var index = el.__frame;
      el.__frame = 0;
      delete frameElements[index];
      N.detachFrame(index);
    }
    return el;
  }
  // An element's inline style: what the markup declares and scripts set, read back as set. Nothing is laid
  // out, so it changes nothing shown.
  function camel(n) { return String(n).trim().replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); }); }
  function styleOf(text) {
    var style = {};
    String(text || '').split(';').forEach(function (d) {
      var i = d.indexOf(':');
      if (i > 0) style[camel(d.slice(0, i))] = d.slice(i + 1).trim();
    });
    function read(n) { var v = style[camel(n)]; return typeof v === 'string' ? v : ''; }
    Object.defineProperties(style, {
      getPropertyValue: {value: read},
      setProperty: {value: function (n, v) { style[camel(n)] = v == null ? '' : String(v); }},
      removeProperty: {value: function (n) { var v = read(n); delete style[camel(n)]; return v; }}
    });
    return style;
  }
  function element(d, index) {
    var el = target({tagName: d.t.toUpperCase(), nodeName: d.t.toUpperCase(), nodeType: 1, id: d.a.id || '',
                     __index: index, __attrs: d.a, __focusable: d.f, __editable: d.e, ownerDocument: document,
                     parentNode: null, __frame: 0});
    el.getAttribute = function (n) { n = String(n).toLowerCase(); return n in el.__attrs ? el.__attrs[n] : null; };
    el.hasAttribute = function (n) { return String(n).toLowerCase() in el.__attrs; };
    el.setAttribute = function (n, v) {
      n = String(n).toLowerCase();
      el.__attrs[n] = String(v);
      if (n === 'id') el.id = String(v);
      if (n === 'src' && el.__frame) N.navigateFrame(el.__frame, String(v) || 'about:blank');
    };
    el.removeAttribute = function (n) { delete el.__attrs[String(n).toLowerCase()]; };
    el.style = styleOf(d.a.style);
    el.appendChild = function (c) { return insert(el, c); };
    el.insertBefore = function (c) { return insert(el, c); };
    el.removeChild = function (c) {
      if (!c || c.parentNode !== el) throw new Error('The node to be removed is not a child of this node');
      return remove(c);
    };
    el.remove = function () { if (el.parentNode) remove(el); };
    if (el.tagName === 'IFRAME') frameOf(el);
    el.value = d.a.value || '';
    el.isContentEditable = !!d.e && el.tagName !== 'INPUT' && el.tagName !== 'TEXTAREA';
    el.focus = function () {
      if (!el.__focusable || active === el) return;
      var old = active;
      active = el;
      if (old) { fire(old, 'blur'); fire(old, 'focusout'); }
      fire(el, 'focus'); fire(el, 'focusin');
      N.focusChanged(index);
    };
    el.blur = function () {
      if (active !== el) return;
      active = null;
      fire(el, 'blur'); fire(el, 'focusout');
      N.focusChanged(-1);
    };
    el.click = function () { fire(el, 'click'); };
    return el;
  }
  var all = JSON.parse(elementsJson).map(element);
  document.all = all;
  document.documentElement = all.filter(function (e) { return e.tagName === 'HTML'; })[0] || null;
  document.body = all.filter(function (e) { return e.tagName === 'BODY'; })[0] || null;
  document.head = all.filter(function (e) { return e.tagName === 'HEAD'; })[0] || null;
  document.getElementById = function (id) {
    for (var i = 0; i < all.length; i++) if (all[i].id === String(id)) return all[i];
    return null;
  };
  document.getElementsByTagName = function (t) {
    t = String(t).toUpperCase();
    return all.filter(function (e) { return t === '*' || e.tagName === t; });
  };
  document.querySelectorAll = function (s) {
    s = String(s).trim();
    if (s.charAt(0) === '#') { var e = document.getElementById(s.slice(1)); return e ? [e] : []; }
    return document.getElementsByTagName(s);
  };
  document.querySelector = function (s) { return document.querySelectorAll(s)[0] || null; };
  document.createElement = function (t) {
    return element({t: String(t).toLowerCase(), f: false, e: false, a: {}}, -1);
  };
  document.hasFocus = function () { return true; };
  Object.defineProperty(document, 'activeElement', {get: function () { return active || document.body; }});
  g.document = document;

  // mouse input: pages are not laid out, so the element under the pointer is the last one whose
  // data-rect holds it (else the body); the event bubbles to the body, the document and the window
  // unless a listener stops it
  function rectOf(el) {
    var t = el.__attrs['data-rect'];
    if (typeof t !== 'string') return null;
    var v = t.replace(/,/g, ' ').trim().split(/\s+/);
    if (v.length !== 4 || !v.every(function (n) { return /^[+-]?\d+$/.test(n); })) return null;
    return v.map(Number);
  }
  function hit(x, y) {
    for (var i = all.length - 1; i >= 0; i--) {
      var r = rectOf(all[i]);
      if (r && x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]) return all[i];
    }
    return document.body || document.documentElement || null;
  }
  function MouseEvent(type, init) {
    Event.call(this, type);
    for (var k in init) this[k] = init[k];
  }
  MouseEvent.prototype = Object.create(Event.prototype);
  MouseEvent.prototype.constructor = MouseEvent;
  MouseEvent.prototype.getModifierState = function (k) {
    return {Shift: this.shiftKey, Control: this.ctrlKey, Alt: this.altKey, Meta: this.metaKey}[k] === true;
  };
  g.MouseEvent = MouseEvent;
  g.WheelEvent = MouseEvent;
  var pressed = -1;
  // CEF's button numbers (left, middle, right) are the page's; its flags hold the held buttons.
  var buttonBit = [1, 4, 2];
  function mouse(type, x, y, button, flags, detail, more) {
    var held = (flags & 16 ? 1 : 0) | (flags & 64 ? 2 : 0) | (flags & 32 ? 4 : 0);
    var e = new MouseEvent(type, {
      bubbles: true, cancelable: type !== 'mousemove', cancelBubble: false, view: g, detail: detail,
      clientX: x, clientY: y, x: x, y: y, pageX: x, pageY: y, offsetX: x, offsetY: y, screenX: x, screenY: y,
      button: button, buttons: type === 'mousedown' ? held | buttonBit[button]
                             : type === 'mouseup' ? held & ~buttonBit[button] : held,
      shiftKey: !!(flags & 2), ctrlKey: !!(flags & 4), altKey: !!(flags & 8), metaKey: !!(flags & 128),
      relatedTarget: null
    });
    for (var k in more) e[k] = more[k];
    var el = hit(x, y), path = [];
    if (el) path.push(el);
    if (el && el !== document.body && document.body) path.push(document.body);
    path.push(document, g);
    e.target = path[0];
    for (var i = 0; i < path.length && !e.cancelBubble; i++) path[i].dispatchEvent(e);
    return e;
  }
  // What the page shows without layout: the cursor an element declares (data-cursor) and the popup
  // it opens when pressed (data-popup="x y w h", data-popup-color); any press while one is open
  // closes it. dispatchMouse answers the changes for the browser process.
  var shownCursor = 'default', popupOpen = false;
  function declaredCursor(el) {
    var c = el && el.__attrs ? el.__attrs['data-cursor'] : undefined;
    return typeof c === 'string' && /^[a-z-]{1,32}$/.test(c) ? c : 'default';
  }
  function declaredPopup(el) {
    var t = el && el.__attrs ? el.__attrs['data-popup'] : undefined;
    if (typeof t !== 'string') return null;
    var v = t.replace(/,/g, ' ').trim().split(/\s+/);
    if (v.length !== 4 || !v.every(function (n) { return /^[+-]?\d{1,6}$/.test(n); })) return null;
    var colour = el.__attrs['data-popup-color'];
    return v.map(Number).concat([typeof colour === 'string' ? colour.slice(0, 64) : '#ffffff']);
  }
  function shown(action, x, y, button) {
    var changes = {};
    var el = hit(x, y);
    var cursor = declaredCursor(el);
    if (cursor !== shownCursor) changes.cursor = shownCursor = cursor;
    if (action === 0 && button === 0) {
      var popup = popupOpen ? null : declaredPopup(el);
      if (popup) {
        popupOpen = true;
        changes.popup = popup;
      } else if (popupOpen) {
        popupOpen = false;
        changes.popup = false;
      }
    }
    return changes;
  }
  function dispatchMouse(action, x, y, button, flags, clicks, dx, dy) {
    deliverMouse(action, x, y, button, flags, clicks, dx, dy);
    return shown(action, x, y, button);
  }
  function deliverMouse(action, x, y, button, flags, clicks, dx, dy) {
    if (action === 0) {
      pressed = button;
      mouse('mousedown', x, y, button, flags, Math.max(clicks, 1));
    } else if (action === 1) {
      mouse('mouseup', x, y, button, flags, Math.max(clicks, 1));
      if (pressed !== button) return;
      pressed = -1;
      var n = Math.max(clicks, 1);
      mouse(button === 0 ? 'click' : 'auxclick', x, y, button, flags, n);
      if (button === 0 && n === 2) mouse('dblclick', x, y, button, flags, n);
    } else if (action === 2) {
      mouse('mousemove', x, y, 0, flags, 0);
    } else if (action === 3) {
      // A wheel turned away from the user scrolls down: the page's deltas have the other sign.
      mouse('wheel', x, y, 0, flags, 0, {deltaX: -dx, deltaY: -dy, deltaZ: 0, deltaMode: 0});
    }
  }

  return {
    dispatchMouse: dispatchMouse,
    fireTimer: function (id) {
      var t = timers[id];
      if (!t) return;
      if (!t.repeat) delete timers[id];
      if (typeof t.f === 'function') t.f.apply(g, t.args); else (0, eval)(String(t.f));
    },
    dispatchWindow: function (type) { fire(g, type); },
    reportError: reportError,
    reportRejection: reportRejection,
    attachMarkupFrames: function () {
      var holder = document.body || document.documentElement || document;
      all.filter(function (el) { return el.tagName === 'IFRAME'; }).forEach(function (el) {
        el.parentNode = holder;
        attach(el);
      });
    },
    frameLoaded: function (index) { var el = frameElements[index]; if (el) fire(el, 'load'); },
    elementOfFrame: function (index) { return frameElements[index] || null; },
    finishLoad: function () {
      document.readyState = 'interactive';
      fire(document, 'DOMContentLoaded');
      document.readyState = 'complete';
      fire(g, 'load');
      for (var i = 0; i < all.length; i++) if ('autofocus' in all[i].__attrs) { all[i].focus(); break; }
    }
  };
}))JS";

}  // namespace cef_impl
