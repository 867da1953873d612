// Three-way merge of the synced documents: the progress, the plan
// configuration and the portable preferences. Pure functions over JSON values.
// a is always this device's copy, b the other (the server's), o the base both
// started from. Without a base everything is unioned; a true conflict goes to
// the key's rule, and otherwise to the newer side.
// Globals: QVMERGE.
// Progress keys written: none (it only combines documents).
var QVMERGE = (function () {
  "use strict";

  function isObj(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  }
  function has(obj, key) {
    return isObj(obj) && Object.prototype.hasOwnProperty.call(obj, key);
  }

  function canon(v) {
    if (v === undefined) return "null";
    if (Array.isArray(v)) return "[" + v.map(function (x) { return x === undefined ? "null" : canon(x); }).join(",") + "]";
    if (isObj(v)) {
      var keys = Object.keys(v).filter(function (k) { return v[k] !== undefined; }).sort();
      return "{" + keys.map(function (k) { return JSON.stringify(k) + ":" + canon(v[k]); }).join(",") + "}";
    }
    var text = JSON.stringify(v);
    return text === undefined ? "null" : text;
  }

  // The cyrb53 string hash, seed 0, over UTF-16 code units.
  function cyrb53(str) {
    var h1 = 0xdeadbeef, h2 = 0x41c6ce57;
    for (var i = 0; i < str.length; i++) {
      var ch = str.charCodeAt(i);
      h1 = Math.imul(h1 ^ ch, 2654435761);
      h2 = Math.imul(h2 ^ ch, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
    h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
    h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return 4294967296 * (2097151 & h2) + (h1 >>> 0);
  }

  function hash(v) {
    var text = canon(v);
    return cyrb53(text).toString(36) + ":" + text.length;
  }

  function same(x, y) {
    return x === y || canon(x) === canon(y);
  }

  function num(v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  // The three-way choice for one place: only one side changed takes that change. Counters are
  // the exception while there is a base: two equal gains are still two gains, so their rule runs
  // even when the copies agree.
  function pick(o, hasO, a, b, rule, ctx) {
    if (rule.adds && ctx.based && rule.adds(a, b)) return rule(hasO ? o : undefined, a, b, ctx);
    if (same(a, b)) return a;
    if (hasO) {
      if (same(o, a)) return b;
      if (same(o, b)) return a;
    }
    return rule(hasO ? o : undefined, a, b, ctx);
  }

  function mergeObj(o, a, b, ctx, ruleFor) {
    var base = isObj(o) ? o : null;
    var out = {};
    Object.keys(a).forEach(function (k) {
      if (k === "__proto__") return;
      if (has(b, k)) {
        out[k] = pick(base ? base[k] : undefined, has(base, k), a[k], b[k], ruleFor(k), ctx);
      } else if (!(has(base, k) && same(base[k], a[k]))) {
        out[k] = a[k];
      }
    });
    Object.keys(b).forEach(function (k) {
      if (k === "__proto__" || has(a, k)) return;
      if (!(has(base, k) && same(base[k], b[k]))) out[k] = b[k];
    });
    return out;
  }

  // Rules, called only when a and b differ and neither equals the base.
  function NEWER(o, a, b, ctx) {
    return ctx.newer === "b" ? b : a;
  }
  function OR(o, a, b, ctx) {
    if (typeof a === "boolean" || typeof b === "boolean") return !!a || !!b;
    return NEWER(o, a, b, ctx);
  }
  function MAX(o, a, b, ctx) {
    if (typeof a === "number" && typeof b === "number") return Math.max(a, b);
    return NEWER(o, a, b, ctx);
  }
  function MAXS(o, a, b, ctx) {
    if (typeof a === "string" && typeof b === "string") return a > b ? a : b;
    if (a === null || a === undefined) return b;
    if (b === null || b === undefined) return a;
    return NEWER(o, a, b, ctx);
  }
  function CTR(o, a, b, ctx) {
    if (typeof a !== "number" || typeof b !== "number") return NEWER(o, a, b, ctx);
    if (typeof o === "number") return a + b - o;
    // A base that lacks the counter had it at 0 on both sides; only with no base at all can
    // the two copies share gains that cannot be told apart.
    if (o === undefined && ctx.based) return a + b;
    return Math.max(a, b);
  }
  CTR.adds = function (a, b) { return typeof a === "number" && typeof b === "number"; };
  // A rule over an object of counters descends even into equal copies.
  function adding(rule) {
    rule.adds = function (a, b) { return isObj(a) && isObj(b); };
    return rule;
  }
  function UNION(o, a, b, ctx) {
    if (!Array.isArray(a) || !Array.isArray(b)) return NEWER(o, a, b, ctx);
    var out = [];
    var seen = [];
    a.concat(b).forEach(function (item) {
      var key = item !== null && typeof item === "object" ? canon(item) : typeof item + ":" + String(item);
      if (seen.indexOf(key) < 0) {
        seen.push(key);
        out.push(item);
      }
    });
    return out;
  }
  function blank(s) {
    return s.trim() === "";
  }
  function TEXT(o, a, b, ctx) {
    if (typeof a !== "string" || typeof b !== "string") return NEWER(o, a, b, ctx);
    if (blank(a)) return b;
    if (blank(b)) return a;
    if (a.indexOf(b) >= 0) return a;
    if (b.indexOf(a) >= 0) return b;
    if (typeof o === "string" && o !== "" && a.indexOf(o) === 0 && b.indexOf(o) === 0)
      return o + a.slice(o.length) + b.slice(o.length);
    return ctx.newer === "b" ? b + "\n\n" + a : a + "\n\n" + b;
  }
  function DEEP(o, a, b, ctx) {
    if (isObj(a) && isObj(b)) return mergeObj(o, a, b, ctx, function () { return DEEP; });
    return NEWER(o, a, b, ctx);
  }
  function each(rule) {
    return function (o, a, b, ctx) {
      if (isObj(a) && isObj(b)) return mergeObj(o, a, b, ctx, function () { return rule; });
      return NEWER(o, a, b, ctx);
    };
  }
  function fields(byKey, fallback) {
    return function (o, a, b, ctx) {
      if (!isObj(a) || !isObj(b)) return NEWER(o, a, b, ctx);
      return mergeObj(o, a, b, ctx, function (k) {
        return Object.prototype.hasOwnProperty.call(byKey, k) ? byKey[k] : fallback || NEWER;
      });
    };
  }

  // Keyed lists: items matched by key, repeated keys matched in order of occurrence. The
  // occurrence is kept apart from the key, so no item's key can ever collide with another's.
  function indexList(arr, keyOf) {
    var groups = new Map();
    var order = [];
    (Array.isArray(arr) ? arr : []).forEach(function (item) {
      var key = String(keyOf(item));
      if (!groups.has(key)) groups.set(key, []);
      var group = groups.get(key);
      order.push({ key: key, at: group.length });
      group.push(item);
    });
    return {
      order: order,
      has: function (ref) { return groups.has(ref.key) && groups.get(ref.key).length > ref.at; },
      get: function (ref) { return groups.get(ref.key)[ref.at]; },
    };
  }
  function list(keyOf, rule, newFirst) {
    return function (o, a, b, ctx) {
      if (!Array.isArray(a) || !Array.isArray(b)) return NEWER(o, a, b, ctx);
      var io = indexList(o, keyOf), ia = indexList(a, keyOf), ib = indexList(b, keyOf);
      var kept = [], extra = [];
      ia.order.forEach(function (ref) {
        var mine = ia.get(ref);
        if (ib.has(ref)) kept.push(pick(io.has(ref) ? io.get(ref) : undefined, io.has(ref), mine, ib.get(ref), rule, ctx));
        else if (!(io.has(ref) && same(io.get(ref), mine))) kept.push(mine);
      });
      ib.order.forEach(function (ref) {
        if (ia.has(ref)) return;
        var theirs = ib.get(ref);
        if (!(io.has(ref) && same(io.get(ref), theirs))) extra.push(theirs);
      });
      return newFirst ? extra.concat(kept) : kept.concat(extra);
    };
  }
  function hist(field, cap) {
    return function (o, a, b, ctx) {
      if (!Array.isArray(a) || !Array.isArray(b)) return NEWER(o, a, b, ctx);
      var seen = a.map(canon);
      var out = a.slice();
      b.forEach(function (entry) {
        var text = canon(entry);
        if (seen.indexOf(text) < 0) {
          seen.push(text);
          out.push(entry);
        }
      });
      var dated = out.map(function (entry, i) {
        var d = isObj(entry) && entry[field] !== undefined && entry[field] !== null ? String(entry[field]) : "";
        return { entry: entry, d: d, i: i };
      });
      dated.sort(function (x, y) { return x.d < y.d ? -1 : x.d > y.d ? 1 : x.i - y.i; });
      out = dated.map(function (x) { return x.entry; });
      return cap && out.length > cap ? out.slice(out.length - cap) : out;
    };
  }
  function CARD(o, a, b, ctx) {
    if (!isObj(a) || !isObj(b)) return NEWER(o, a, b, ctx);
    function lastDay(c) {
      return isObj(c.last) && c.last.d !== undefined && c.last.d !== null ? String(c.last.d) : "";
    }
    var diff = num(a.reps) - num(b.reps);
    if (diff === 0) diff = lastDay(a) < lastDay(b) ? -1 : lastDay(a) > lastDay(b) ? 1 : 0;
    if (diff === 0) diff = num(a.seen) - num(b.seen);
    var studied = diff > 0 ? a : diff < 0 ? b : ctx.newer === "b" ? b : a;
    function larger(o2, x, y, c) {
      return typeof x === "number" && typeof y === "number" ? Math.max(x, y) : NEWER(o2, x, y, c);
    }
    var out = fields({ reps: larger, lapses: larger, seen: larger, wrong: larger })(o, a, b, ctx);
    // The schedule is one thing: all of it comes from the more-studied copy.
    ["due", "iv", "ez", "last"].forEach(function (k) {
      if (Object.prototype.hasOwnProperty.call(studied, k)) out[k] = studied[k];
      else delete out[k];
    });
    return out;
  }
  // One mind map edited on two devices: the later copy gives the map's own fields, and its
  // ideas merge by id, so an idea only one side added or changed is kept, and one deleted on
  // one side and left alone on the other goes. Children lists are then mended so every kept
  // idea hangs under its parent exactly once and a cycle cannot cut ideas off the central one.
  function MAP(o, a, b, ctx) {
    if (!isObj(a) || !isObj(b)) return NEWER(o, a, b, ctx);
    var laterA = num(a.at) !== num(b.at) ? num(a.at) > num(b.at) : ctx.newer !== "b";
    var later = laterA ? a : b, earlier = laterA ? b : a;
    if (!isObj(later.n) || !isObj(earlier.n) || later.root !== earlier.root) return later;
    var base = isObj(o) && isObj(o.n) ? o.n : null;
    var ln = later.n, en = earlier.n;
    var n = {};
    var ids = Object.keys(ln).concat(Object.keys(en).filter(function (id) { return !has(ln, id); }));
    ids.forEach(function (id) {
      if (id === "__proto__") return;
      var inL = has(ln, id), inE = has(en, id), inO = !!base && has(base, id);
      var kept;
      if (inL && inE) {
        if (same(ln[id], en[id]) || (inO && same(base[id], en[id]))) kept = ln[id];
        else if (inO && same(base[id], ln[id])) kept = en[id];
        else kept = ln[id];
      } else {
        var mine = inL ? ln[id] : en[id];
        if (inO && same(base[id], mine)) return;
        kept = mine;
      }
      if (isObj(kept)) n[id] = Object.assign({}, kept);
    });
    var out = Object.assign({}, later);
    out.at = Math.max(num(a.at), num(b.at));
    out.n = n;
    var root = later.root;
    if (!has(n, root)) return later;
    n[root].p = null;
    // Children in the later copy's order, then the earlier copy's, then any orphan's parent claims it.
    var claimed = {};
    Object.keys(n).forEach(function (id) {
      var order = [];
      [ln[id], en[id]].forEach(function (src) {
        (isObj(src) && Array.isArray(src.k) ? src.k : []).forEach(function (c) {
          if (has(n, c) && n[c].p === id && order.indexOf(c) < 0 && !claimed[c]) order.push(c);
        });
      });
      order.forEach(function (c) { claimed[c] = true; });
      n[id].k = order;
    });
    Object.keys(n).forEach(function (id) {
      if (id === root || claimed[id]) return;
      var p = has(n, n[id].p) ? n[id].p : root;
      n[id].p = p;
      n[p].k.push(id);
      claimed[id] = true;
    });
    for (;;) {
      var seen = {};
      var stack = [root];
      while (stack.length) {
        var at = stack.pop();
        if (seen[at]) continue;
        seen[at] = true;
        n[at].k.forEach(function (c) { stack.push(c); });
      }
      var lost = Object.keys(n).filter(function (id) { return !seen[id]; })[0];
      if (!lost) break;
      var old = n[n[lost].p];
      if (old) old.k = old.k.filter(function (c) { return c !== lost; });
      n[lost].p = root;
      n[root].k.push(lost);
    }
    return out;
  }
  function CARDDAY(o, a, b, ctx) {
    if (!isObj(a) || !isObj(b)) return NEWER(o, a, b, ctx);
    if (a.date === b.date) {
      var out = Object.assign({}, a);
      out.n = Math.max(num(a.n), num(b.n));
      return out;
    }
    return String(a.date) > String(b.date) ? a : b;
  }

  function lower(v) {
    return String(v === undefined || v === null ? "" : v).trim().toLowerCase();
  }
  var byFront = function (c) { return isObj(c) ? lower(c.f) : canon(c); };
  var byMistake = function (m) {
    return isObj(m) ? (m.t === undefined || m.t === null ? "" : String(m.t)) + "|" + lower(m.text) : canon(m);
  };
  var byId = function (x) { return isObj(x) && x.id !== undefined ? "id:" + x.id : canon(x); };
  var byCode = function (t) { return isObj(t) && t.code !== undefined ? "code:" + t.code : canon(t); };
  // A subject changed on both devices merges field by field and its topics one by one, so a topic
  // changed on one device and another topic changed on the other both stay; a true clash goes to the later.
  var SUBJECT = fields({ topics: list(byCode, NEWER) });

  var STATE = {
    topics: each(fields({ done: OR, known: OR, fixed: OR })),
    tests: each(fields({ marks: each(NEWER), fixed: each(OR) })),
    sessions: each(OR), stmts: each(OR), inbox: each(OR), skips: each(OR), days: each(OR),
    reviews: each(NEWER), moves: each(NEWER), examDates: each(NEWER), daily: each(NEWER),
    // A draft edited on two devices keeps both texts rather than losing one.
    coachDraft: each(fields({ text: TEXT })),
    cards: each(list(byFront, CARD)),
    mistakes: each(list(byMistake, fields({ fixed: OR, held: OR, stage: MAX, tries: MAX, tried: MAXS, fixedAt: MAXS }))),
    quotes: list(byId, fields({ ok: MAX, last: MAXS })),
    maps: list(byId, MAP, true),
    realPapers: list(byId, NEWER),
    lessonQ: each(each(NEWER)),
    lessonNotes: each(TEXT),
    topicTests: each(hist("d", 12)),
    papers: each(hist("d", 12)),
    essays: hist("d", 80),
    fcSessions: hist("at", 60),
    saved: each(fields({ star: OR, tags: UNION })),
    fcStats: adding(fields({ xp: CTR, correct: CTR, seen: CTR, confSum: CTR, confN: CTR, secs: CTR, days: adding(each(CTR)) })),
    cardDay: CARDDAY,
    weekReviews: each(fields({ done: OR, note: TEXT })),
    knownDirty: MAX,
  };
  var RULES = {
    state: function (k) { return Object.prototype.hasOwnProperty.call(STATE, k) ? STATE[k] : DEEP; },
    config: function (k) { return k === "subjects" ? list(byId, SUBJECT) : NEWER; },
    settings: function () { return NEWER; },
  };

  function merge(doc, base, local, remote, newer) {
    if (!isObj(remote)) return local;
    if (!isObj(local)) return remote;
    var ruleFor = Object.prototype.hasOwnProperty.call(RULES, doc) ? RULES[doc] : function () { return DEEP; };
    return mergeObj(isObj(base) ? base : null, local, remote, { newer: newer === "remote" ? "b" : "a", based: isObj(base) }, ruleFor);
  }

  function lastDay(state) {
    var days = isObj(state) && isObj(state.days) ? state.days : {};
    var best = "";
    Object.keys(days).forEach(function (d) {
      if (days[d] && d > best) best = d;
    });
    return best;
  }

  return Object.freeze({ merge: merge, canon: canon, hash: hash, same: same, lastDay: lastDay });
})();
