// A mind map shared as a picture: the open map drawn onto a canvas in the
// page's colours, and the PNG shared through the Android app, the system's
// share dialog, or saved as a download. In the window host the host writes the
// download into the Downloads folder and says where it went.
// Globals: MM_PIC_WAIT, safeName, mmPicScale, mmMix, mmWrap, shareImage, mmImage, mmShareImage, mmSaveDownload.
// Progress keys written: none.

// How long the window host has to say the picture was written.
var MM_PIC_WAIT = 15000;

// A file-name stem: letters (of any alphabet, accents kept), digits, underscore, hyphen and space kept,
// spaces as one hyphen, at most 60 characters (a character never cut in half).
function safeName(text) {
  var kept = String(text === undefined || text === null ? "" : text).normalize("NFC").replace(/[^\p{L}\p{M}\p{Nd}_\- ]/gu, "");
  var out = Array.from(kept.trim().replace(/ +/g, "-")).slice(0, 60).join("");
  return out || "orvane";
}

// The picture's drawing scale and pixel size for a box of ideas bw × bh.
function mmPicScale(bw, bh) {
  var W = bw + 96, H = bh + 96 + 78 + 40;
  var scale = Math.min(2, 4096 / Math.max(W, H));
  return { W: W, H: H, scale: scale, w: Math.round(W * scale), h: Math.round(H * scale) };
}

// a mixed with b at t, per channel.
function mmMix(a, b, t) {
  return [0, 1, 2].map(function (i) { return Math.round(a[i] * t + b[i] * (1 - t)); });
}

// Words wrapped to a width; a first word always stays on its line.
function mmWrap(ctx, text, width) {
  var words = String(text).split(" ").filter(Boolean);
  var lines = [];
  var line = "";
  words.forEach(function (w) {
    var next = line ? line + " " + w : w;
    if (line && ctx.measureText(next).width > width) {
      lines.push(line);
      line = w;
    } else {
      line = next;
    }
  });
  if (line || !lines.length) lines.push(line);
  return lines;
}

async function shareImage(canvas, name, text) {
  var data = canvas.toDataURL("image/png");
  var bridge = typeof OrvaneAndroid !== "undefined" ? OrvaneAndroid : null;
  if (bridge && typeof bridge.shareImage === "function") {
    bridge.shareImage(data.replace(/^data:image\/png;base64,/, ""), name, text);
    return "shared";
  }
  var blob = await new Promise(function (resolve) {
    if (canvas.toBlob) canvas.toBlob(resolve, "image/png");
    else resolve(null);
  });
  if (blob && typeof navigator !== "undefined" && typeof navigator.share === "function" && typeof File === "function") {
    var file = new File([blob], name, { type: "image/png" });
    if (typeof navigator.canShare === "function" && navigator.canShare({ files: [file] })) {
      try {
        await navigator.share({ files: [file], title: text || name });
        return "shared";
      } catch (e) {
        if (e && e.name === "AbortError") return "";
      }
    }
  }
  return mmSaveDownload(blob, data, name);
}

// The ordinary download. The window host answers with where it wrote the file (or why not):
// "saved:<path>", or "failed:<sentence>"; a browser's download is taken as saved.
async function mmSaveDownload(blob, data, name) {
  var url = blob && typeof URL !== "undefined" && URL.createObjectURL ? URL.createObjectURL(blob) : data;
  var windowHost = typeof location !== "undefined" && location.protocol === "orvane:";
  var answer = null;
  var stop = null;
  if (windowHost && window.OrvaneHost && window.OrvaneHost.event) {
    answer = new Promise(function (resolve) {
      var timer = setTimeout(function () { resolve({ ok: false, error: "The picture couldn't be saved." }); }, MM_PIC_WAIT);
      window.OrvaneHost.event.listen("picture_saved", function (event) {
        clearTimeout(timer);
        resolve(event && event.payload ? event.payload : { ok: false });
      }).then(function (unlisten) { stop = unlisten; });
    });
  }
  var a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  var result = "saved";
  if (answer) {
    var got = await answer;
    if (typeof stop === "function") stop();
    result = got && got.ok ? "saved:" + String(got.path || "") : "failed:" + String(got && got.error || "The picture couldn't be saved.");
  }
  setTimeout(function () {
    if (url !== data) URL.revokeObjectURL(url);
  }, 60000);
  return result;
}

// The map's picture as a canvas: the visible ideas at their laid-out places, in the page's theme.
async function mmImage(map) {
  try {
    if (document.fonts && document.fonts.ready) await document.fonts.ready;
  } catch (e) {
    // Fonts that never load leave the fallback faces.
  }
  var open = MM.open === map.id;
  var size = function (id) { return open && MM.size[id] ? MM.size[id] : { w: 120, h: 34 }; };
  // The places as laid out now, whether or not the editor has drawn the map since it changed.
  if (map.auto) {
    var kept = MM.size;
    if (!open) MM.size = {};
    try {
      mmLayout(map);
    } finally {
      MM.size = kept;
    }
  }
  var vis = mmVisible(map);
  var depth = {};
  mmWalk(map, function (id, idea, d) { depth[id] = d; });
  var folded = function (id) { return id !== map.root && mmFolded(map, id); };
  var box = null;
  vis.forEach(function (id) {
    var idea = map.n[id], s = size(id);
    var x0 = idea.x - s.w / 2, x1 = idea.x + s.w / 2 + (folded(id) ? 14 : 0);
    var y0 = idea.y - s.h / 2, y1 = idea.y + s.h / 2;
    box = box ? { x0: Math.min(box.x0, x0), x1: Math.max(box.x1, x1), y0: Math.min(box.y0, y0), y1: Math.max(box.y1, y1) } : { x0: x0, x1: x1, y0: y0, y1: y1 };
  });
  box.x0 -= 14;
  box.x1 += 14;
  var pic = mmPicScale(box.x1 - box.x0, box.y1 - box.y0);
  var canvas = document.createElement("canvas");
  canvas.width = pic.w;
  canvas.height = pic.h;
  var ctx = canvas.getContext("2d");
  ctx.scale(pic.scale, pic.scale);
  var rootStyle = getComputedStyle(document.documentElement);
  var viewEl = document.getElementById("view-maps") || document.documentElement;
  var viewStyle = getComputedStyle(viewEl);
  var token = function (style, name, fallback) {
    var v = style.getPropertyValue(name).trim();
    return v ? hexRgb(v) : fallback;
  };
  var surface = token(rootStyle, "--surface", [255, 255, 255]);
  var ink = token(rootStyle, "--ink", [30, 32, 40]);
  var muted = token(rootStyle, "--muted", [110, 114, 128]);
  var line = token(rootStyle, "--line", [225, 227, 233]);
  var acc1 = map.subj ? token(viewStyle, "--acc", [93, 95, 239]) : token(rootStyle, "--solid", [40, 42, 50]);
  var acc2 = map.subj ? token(viewStyle, "--accent-2", acc1) : acc1;
  var accInk = map.subj ? token(viewStyle, "--acc-ink", [255, 255, 255]) : token(rootStyle, "--solid-ink", [255, 255, 255]);
  var colourCache = {};
  var colourOf = function (id) {
    var c = mmColor(map, id);
    if (!colourCache[c]) {
      var m = /^var\((--[a-z0-9-]+)\)$/.exec(c);
      colourCache[c] = m ? token(viewStyle, m[1], acc1) : hexRgb(c);
    }
    return colourCache[c];
  };
  var css = function (rgb) { return "rgb(" + rgb[0] + "," + rgb[1] + "," + rgb[2] + ")"; };
  var fontOf = function (name, fallback) { return rootStyle.getPropertyValue(name).trim() || fallback; };
  var body = fontOf("--font", "sans-serif"), display = fontOf("--display", body), mono = fontOf("--mono", "monospace");
  var W = pic.W, H = pic.H;
  var X = function (x) { return x - box.x0 + 48; };
  var Y = function (y) { return y - box.y0 + 48 + 78; };

  ctx.fillStyle = css(surface);
  ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = css(mmMix(line, surface, 0.9));
  for (var gx = 24; gx <= W; gx += 22) {
    for (var gy = 78; gy <= H - 40; gy += 22) {
      ctx.beginPath();
      ctx.arc(gx, gy, 1.1, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
  ctx.fillStyle = css(ink);
  ctx.font = "750 22px " + display;
  ctx.fillText(map.title, 48, 54);
  var topic = map.topic && typeof findTopic === "function" ? findTopic(map.topic) : null;
  var n = mmIdeas(map).length;
  ctx.font = "400 13px " + body;
  ctx.fillStyle = css(muted);
  ctx.fillText([mmSubjName(map.subj), topic ? topic[0] : "", n + (n === 1 ? " idea" : " ideas")].filter(Boolean).join(" · "), 48, 74);
  ctx.textAlign = "right";
  ctx.fillText("Made with Orvane", W - 48, H - 16);

  ctx.lineCap = "round";
  vis.forEach(function (id) {
    var idea = map.n[id];
    if (id === map.root || !map.n[idea.p]) return;
    var p = map.n[idea.p];
    var mx = (X(p.x) + X(idea.x)) / 2;
    ctx.beginPath();
    ctx.moveTo(X(p.x), Y(p.y));
    ctx.bezierCurveTo(mx, Y(p.y), mx, Y(idea.y), X(idea.x), Y(idea.y));
    ctx.lineWidth = depth[id] === 1 ? 4.5 : depth[id] === 2 ? 2.6 : 1.8;
    ctx.strokeStyle = css(colourOf(id));
    ctx.stroke();
  });

  var rounded = function (x, y, w, h, r) {
    r = Math.min(r, h / 2, w / 2);
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  };
  vis.forEach(function (id) {
    var idea = map.n[id], s = size(id), d = depth[id];
    var x = X(idea.x) - s.w / 2, y = Y(idea.y) - s.h / 2;
    var colour = colourOf(id);
    var type, pad, textColour;
    if (id === map.root) {
      type = "750 17px " + display;
      pad = 24;
      var grad = ctx.createLinearGradient(x, 0, x + s.w, 0);
      grad.addColorStop(0, css(acc1));
      grad.addColorStop(1, css(acc2));
      rounded(x, y, s.w, s.h, s.h / 2);
      ctx.fillStyle = grad;
      ctx.fill();
      textColour = accInk;
    } else if (d === 1) {
      type = "700 14.5px " + body;
      pad = 17;
      rounded(x, y, s.w, s.h, s.h / 2);
      ctx.fillStyle = css(mmMix(colour, surface, 0.13));
      ctx.fill();
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = css(colour);
      ctx.stroke();
      textColour = ink;
    } else {
      type = "500 " + (d === 2 ? 13.5 : 12.5) + "px " + body;
      pad = d === 2 ? 13 : 11;
      rounded(x, y, s.w, s.h, 12);
      ctx.fillStyle = css(surface);
      ctx.fill();
      ctx.lineWidth = 1;
      ctx.strokeStyle = css(mmMix(colour, line, 0.5));
      ctx.stroke();
      textColour = ink;
    }
    var px = parseFloat(/(\d+(\.\d+)?)px/.exec(type)[1]);
    ctx.font = type;
    ctx.fillStyle = css(textColour);
    var lines = mmWrap(ctx, idea.t, s.w - 2 * pad + 6);
    var lh = 1.32 * px;
    var top = y + s.h / 2 - (lines.length * lh) / 2 + lh / 2;
    ctx.textBaseline = "middle";
    ctx.textAlign = id === map.root ? "center" : "left";
    lines.forEach(function (text, i) {
      ctx.fillText(text, id === map.root ? x + s.w / 2 : x + pad, top + i * lh);
    });
    if (folded(id)) {
      var count = String(mmHidden(map, id));
      ctx.font = "800 11px " + mono;
      var bw = Math.max(20, ctx.measureText(count).width + 10);
      var side = mmSideOf(map, id);
      var bx = side > 0 ? x + s.w - 6 : x + 6 - bw;
      rounded(bx, Y(idea.y) - 10, bw, 20, 10);
      ctx.fillStyle = css(mmMix(colour, surface, 0.13));
      ctx.fill();
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = css(colour);
      ctx.stroke();
      ctx.fillStyle = css(ink);
      ctx.textAlign = "center";
      ctx.fillText(count, bx + bw / 2, Y(idea.y));
    }
  });
  return canvas;
}

async function mmShareImage(map) {
  if (!map) return "";
  mmToast("Making the picture…", 1500);
  var canvas = await mmImage(map);
  var result = await shareImage(canvas, safeName(map.title) + "-mind-map.png", map.title);
  if (result === "saved") mmToast("Saved as a picture (check your downloads).");
  else if (/^saved:/.test(result)) mmToast("Saved as a picture in " + result.slice(6) + ".", 7000);
  else if (/^failed:/.test(result)) mmToast(result.slice(7), 7000);
  return result;
}
