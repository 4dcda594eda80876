// The page's viewer: draws the embedded mesh with WebGL 2 as its strips draw
// it, turns and zooms with the mouse, and shows each strip's entries and loads.
"use strict";

(function () {
  const statusLine = document.getElementById("status");

  function setStatus(text) {
    statusLine.textContent = text;
    document.body.dataset.status = text;
    console.log("stripconv-page: " + text);
  }

  window.addEventListener("error", (event) => setStatus("error: " + event.message));

  function decode(base64, Type) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    return new Type(bytes.buffer, 0, bytes.length / Type.BYTES_PER_ELEMENT);
  }

  // The same colours as the pictures: golden-ratio hues at fixed saturation.
  function stripColour(k) {
    const hue = (0.13 + 0.618033988749895 * k) % 1;
    const s = 0.6, v = 0.95, h = hue * 6, sector = Math.floor(h) % 6, f = h - Math.floor(h);
    const p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    return [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][sector];
  }

  const vertexShader = `#version 300 es
    in vec3 a_position; in vec3 a_normal; in vec3 a_colour; in vec2 a_uv;
    in vec3 a_stripColour; in float a_strip; in float a_load; in vec3 a_bary;
    uniform mat4 u_projection; uniform mat4 u_modelView;
    out vec3 v_normal; out vec3 v_colour; out vec2 v_uv; out vec3 v_stripColour;
    out float v_strip; out float v_load; out vec3 v_bary;
    void main() {
      gl_Position = u_projection * u_modelView * vec4(a_position, 1.0);
      v_normal = mat3(u_modelView) * a_normal;
      v_colour = a_colour; v_uv = a_uv; v_stripColour = a_stripColour;
      v_strip = a_strip; v_load = a_load; v_bary = a_bary;
    }`;

  const fragmentShader = `#version 300 es
    precision highp float;
    in vec3 v_normal; in vec3 v_colour; in vec2 v_uv; in vec3 v_stripColour;
    in float v_strip; in float v_load; in vec3 v_bary;
    uniform int u_mode; uniform bool u_wire; uniform bool u_textured; uniform float u_highlight;
    uniform sampler2D u_texture;
    out vec4 colour;
    vec3 ramp(float r) {
      vec3 a = vec3(0.16, 0.31, 0.86), b = vec3(0.16, 0.78, 0.31);
      vec3 c = vec3(0.94, 0.86, 0.16), d = vec3(0.88, 0.13, 0.13);
      float x = clamp(r / 1.5, 0.0, 1.0) * 3.0;
      return x < 1.0 ? mix(a, b, x) : x < 2.0 ? mix(b, c, x - 1.0) : mix(c, d, x - 2.0);
    }
    void main() {
      // The pictures' light: from the upper left, in front, with an ambient share.
      vec3 n = normalize(v_normal);
      if (n.z < 0.0) n = -n;
      float light = length(v_normal) > 0.0 ? 0.4 + 0.6 * max(dot(n, vec3(-0.3, 0.6, 0.74162)), 0.0) : 1.0;
      vec3 base = v_stripColour;
      if (u_mode == 1) {
        base = v_colour;
        if (u_textured) {
          vec4 texel = texture(u_texture, v_uv);
          if (texel.a < 0.5) discard;
          base *= texel.rgb;
        }
      } else if (u_mode == 2) {
        base = ramp(v_load);
      }
      vec3 shaded = base * light;
      if (abs(v_strip - u_highlight) < 0.5) shaded = mix(shaded, vec3(1.0, 1.0, 0.35), 0.55);
      if (u_wire) {
        vec3 width = fwidth(v_bary);
        vec3 edge = smoothstep(vec3(0.0), width * 1.2, v_bary);
        shaded = mix(vec3(0.05), shaded, min(min(edge.x, edge.y), edge.z));
      }
      colour = vec4(shaded, 1.0);
    }`;

  // Strip k + 1 as a colour, for picking; 0 is no strip.
  const pickShader = `#version 300 es
    precision highp float;
    in float v_strip;
    out vec4 colour;
    void main() {
      float id = v_strip + 1.0;
      colour = vec4(mod(id, 256.0), mod(floor(id / 256.0), 256.0), floor(id / 65536.0), 255.0) / 255.0;
    }`;

  function compile(gl, vertexSource, fragmentSource) {
    const program = gl.createProgram();
    for (const [type, source] of [[gl.VERTEX_SHADER, vertexSource], [gl.FRAGMENT_SHADER, fragmentSource]]) {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    return program;
  }

  // One record per triangle corner, since strip, colour and barycentre
  // belong to the triangle.
  function expandCorners(model) {
    const positions = decode(model.positions, Float32Array);
    const normals = decode(model.normals, Float32Array);
    const colours = decode(model.colours, Uint8Array);
    const triangles = decode(model.triangles, Uint16Array);
    const uvs = decode(model.uvs, Float32Array);
    const triangleStrip = decode(model.triangleStrip, Uint32Array);
    const count = triangles.length / 3;
    const out = {
      a_position: new Float32Array(count * 9), a_normal: new Float32Array(count * 9),
      a_colour: new Float32Array(count * 9), a_uv: new Float32Array(count * 6),
      a_stripColour: new Float32Array(count * 9), a_strip: new Float32Array(count * 3),
      a_load: new Float32Array(count * 3), a_bary: new Float32Array(count * 9),
    };
    const stripColours = model.strips.map((s, k) => stripColour(k));
    for (let t = 0; t < count; ++t) {
      const strip = model.strips[triangleStrip[t]];
      const group = model.groups[strip[0]];
      const corners = [triangles[3 * t], triangles[3 * t + 1], triangles[3 * t + 2]];
      const p = corners.map((v) => [positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]]);
      const e1 = p[1].map((x, i) => x - p[0][i]), e2 = p[2].map((x, i) => x - p[0][i]);
      const face = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
      const drawnTriangles = strip[4] - strip[5];
      for (let k = 0; k < 3; ++k) {
        const c = 3 * t + k, v = corners[k];
        let n = group.smooth ? [normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]] : face;
        if (n[0] === 0 && n[1] === 0 && n[2] === 0) n = face;
        out.a_position.set(p[k], 3 * c);
        out.a_normal.set(n, 3 * c);
        out.a_colour.set(group.coloured ? [colours[3 * v] / 255, colours[3 * v + 1] / 255, colours[3 * v + 2] / 255]
                                        : plainColour(group), 3 * c);
        out.a_uv.set([uvs[2 * c], uvs[2 * c + 1]], 2 * c);
        out.a_stripColour.set(stripColours[triangleStrip[t]], 3 * c);
        out.a_strip[c] = triangleStrip[t];
        out.a_load[c] = drawnTriangles > 0 ? strip[3] / drawnTriangles : 0;
        out.a_bary.set([k === 0 ? 1 : 0, k === 1 ? 1 : 0, k === 2 ? 1 : 0], 3 * c);
      }
    }
    return { arrays: out, count: count };
  }

  // The pictures' colours where there are no texels: grey for a plain group,
  // magenta for a textured group whose image is not in the file.
  function plainColour(group) {
    if (group.textured && group.texture === null) return [1, 0, 1];
    return group.textured ? [1, 1, 1] : [200 / 255, 200 / 255, 200 / 255];
  }

  // Column-major 4x4 matrices, as WebGL takes them.
  function perspective(fovY, aspect, near, far) {
    const f = 1 / Math.tan(fovY / 2), d = near - far;
    return [f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / d, -1, 0, 0, 2 * far * near / d, 0];
  }

  function orbit(yaw, pitch, distance, centre) {
    const cy = Math.cos(yaw), sy = Math.sin(yaw), cp = Math.cos(pitch), sp = Math.sin(pitch);
    // Rows of Rx(pitch) Ry(-yaw): a positive pitch tips the top towards the viewer.
    const r = [[cy, 0, -sy], [-sp * sy, cp, -sp * cy], [cp * sy, sp, cp * cy]];
    const t = r.map((row) => -(row[0] * centre[0] + row[1] * centre[1] + row[2] * centre[2]));
    t[2] -= distance;
    return [r[0][0], r[1][0], r[2][0], 0, r[0][1], r[1][1], r[2][1], 0,
            r[0][2], r[1][2], r[2][2], 0, t[0], t[1], t[2], 1];
  }

  function fillFigures(model) {
    const table = document.getElementById("figures");
    const head = ["group", "kind", "strips", "drawn triangles", "entries/drawn", "loads/drawn"];
    const rows = [head.map((h) => `<th>${h}</th>`).join("")];
    const number = (x) => (x === null ? "-" : x.toFixed(3));
    const kind = (g) => [g.smooth ? "smooth" : "flat", g.textured ? "textured" : "", g.coloured ? "coloured" : ""]
      .filter((w) => w).join(" ");
    for (const g of model.summary.mesh.groups) {
      rows.push(`<td>${g.index}</td><td>${kind(g)}</td><td>${g.strips}</td><td>${g.drawnTriangles}</td>` +
                `<td>${number(g.entriesPerTriangle)}</td><td>${number(g.loadsPerTriangle)}</td>`);
    }
    const t = model.summary.mesh.totals;
    rows.push(`<td>total</td><td></td><td>${t.strips}</td><td>${t.drawnTriangles}</td>` +
              `<td>${number(t.entriesPerTriangle)}</td><td>${number(t.loadsPerTriangle)}</td>`);
    table.innerHTML = rows.map((r, i) => `<tr${i === rows.length - 1 ? ' class="total"' : ""}>${r}</tr>`).join("");
  }

  function describeStrip(model, k) {
    const s = model.strips[k];
    const drawn = s[4] - s[5];
    const ratio = (x) => (drawn > 0 ? (x / drawn).toFixed(3) : "-");
    const loads = s[7].map((pair) => `v${pair[0]}>s${pair[1]}`).join(" ");
    return `group ${s[0]} strip ${s[1]}: ${s[2]} entries, ${s[3]} loads, ${drawn} drawn triangles, ` +
           `${s[4]} strip triangles (${s[5]} swaps)\n${ratio(s[2])} entries and ${ratio(s[3])} loads per drawn triangle\n` +
           `entries (slots): ${s[6].join(" ")}\nloads (vertex>slot): ${loads || "none"}`;
  }

  function main() {
    const model = JSON.parse(document.getElementById("model-data").textContent);
    document.getElementById("name").textContent = model.file;
    fillFigures(model);
    const canvas = document.getElementById("view");
    const gl = canvas.getContext("webgl2", { antialias: true });
    if (!gl) throw new Error("this browser has no WebGL 2");
    const program = compile(gl, vertexShader, fragmentShader);
    const picker = compile(gl, vertexShader, pickShader);
    const { arrays, count } = expandCorners(model);
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    const sizes = { a_position: 3, a_normal: 3, a_colour: 3, a_uv: 2, a_stripColour: 3, a_strip: 1, a_load: 1, a_bary: 3 };
    const locations = {};
    let next = 0;
    for (const name of Object.keys(sizes)) {
      locations[name] = next;
      gl.bindAttribLocation(program, next, name);
      gl.bindAttribLocation(picker, next, name);
      ++next;
    }
    for (const p of [program, picker]) {
      gl.linkProgram(p);
      if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
    }
    for (const [name, size] of Object.entries(sizes)) {
      const buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, arrays[name], gl.STATIC_DRAW);
      gl.enableVertexAttribArray(locations[name]);
      gl.vertexAttribPointer(locations[name], size, gl.FLOAT, false, 0, 0);
    }

    // Triangles come group after group; each group draws with its own texture.
    const ranges = [];
    const triangleStrip = decode(model.triangleStrip, Uint32Array);
    for (let t = 0; t < count; ++t) {
      const group = model.strips[triangleStrip[t]][0];
      if (ranges.length === 0 || ranges[ranges.length - 1].group !== group) ranges.push({ group: group, first: t, count: 0 });
      ranges[ranges.length - 1].count++;
    }
    const textures = {};
    let pending = 0;
    for (const [index, uri] of Object.entries(model.textures)) {
      ++pending;
      const image = new Image();
      image.onload = () => {
        const texture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.REPEAT);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.REPEAT);
        textures[index] = texture;
        if (--pending === 0) finish();
      };
      image.onerror = () => setStatus("error: texture " + index + " does not decode");
      image.src = uri;
    }

    const lo = model.bounds[0], hi = model.bounds[1];
    const centre = [0, 1, 2].map((i) => (lo[i] + hi[i]) / 2);
    const radius = Math.max(1e-6, Math.hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) / 2);
    const fovY = 35 * Math.PI / 180;
    const home = { yaw: 0.6, pitch: 0.35, zoom: 1.3 };
    const view = Object.assign({}, home);
    let mode = "strips", wire = false, highlight = -1, background = [0.094, 0.102, 0.125];
    let drawn = false, pendingHover = null;

    function matrices() {
      const aspect = canvas.width / Math.max(1, canvas.height);
      // Fit the bounding sphere in both directions.
      const fit = radius / Math.sin(Math.min(fovY, 2 * Math.atan(Math.tan(fovY / 2) * aspect)) / 2);
      const distance = fit * view.zoom;
      return {
        projection: perspective(fovY, aspect, Math.max(distance - 2 * radius, distance * 1e-3), distance + 2 * radius),
        modelView: orbit(view.yaw, view.pitch, distance, centre),
      };
    }

    function drawWith(p, picking) {
      const m = matrices();
      gl.useProgram(p);
      gl.uniformMatrix4fv(gl.getUniformLocation(p, "u_projection"), false, m.projection);
      gl.uniformMatrix4fv(gl.getUniformLocation(p, "u_modelView"), false, m.modelView);
      gl.enable(gl.DEPTH_TEST);
      if (picking) {
        gl.clearColor(0, 0, 0, 1);
      } else {
        gl.clearColor(background[0], background[1], background[2], 1);
        gl.uniform1i(gl.getUniformLocation(p, "u_mode"), { strips: 0, textures: 1, loads: 2 }[mode]);
        gl.uniform1i(gl.getUniformLocation(p, "u_wire"), wire ? 1 : 0);
        gl.uniform1f(gl.getUniformLocation(p, "u_highlight"), highlight);
        gl.uniform1i(gl.getUniformLocation(p, "u_texture"), 0);
      }
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      for (const r of ranges) {
        const g = model.groups[r.group];
        const texture = g.texture === null ? undefined : textures[g.texture];
        if (!picking) {
          gl.uniform1i(gl.getUniformLocation(p, "u_textured"), texture ? 1 : 0);
          gl.activeTexture(gl.TEXTURE0);
          gl.bindTexture(gl.TEXTURE_2D, texture || null);
        }
        gl.drawArrays(gl.TRIANGLES, 3 * r.first, 3 * r.count);
      }
    }

    function resize() {
      const scale = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(canvas.clientWidth * scale));
      const h = Math.max(1, Math.round(canvas.clientHeight * scale));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      gl.viewport(0, 0, canvas.width, canvas.height);
    }

    function paint() {
      resize();
      // A hover from the link waits for the first frame, when the layout is settled.
      if (pendingHover) {
        show(pick(pendingHover[0], pendingHover[1]));
        pendingHover = null;
      }
      drawWith(program, false);
      if (!drawn) {
        drawn = true;
        if (pending === 0) finish();
      }
    }

    let queued = false;
    function redraw() {
      if (queued) return;
      queued = true;
      requestAnimationFrame(() => {
        queued = false;
        paint();
      });
    }

    function finish() {
      if (drawn && !statusLine.textContent.startsWith("error")) {
        setStatus(count > 0 ? "ok: " + count + " drawn triangles" : "ok: no triangles to draw");
      }
      redraw();
    }

    // The strip under the mouse, from a frame drawn with strip numbers as colours.
    let pickTarget = null;
    function pick(x, y) {
      if (!pickTarget || pickTarget.width !== canvas.width || pickTarget.height !== canvas.height) {
        const framebuffer = gl.createFramebuffer();
        const colour = gl.createRenderbuffer(), depth = gl.createRenderbuffer();
        gl.bindRenderbuffer(gl.RENDERBUFFER, colour);
        gl.renderbufferStorage(gl.RENDERBUFFER, gl.RGBA8, canvas.width, canvas.height);
        gl.bindRenderbuffer(gl.RENDERBUFFER, depth);
        gl.renderbufferStorage(gl.RENDERBUFFER, gl.DEPTH_COMPONENT24, canvas.width, canvas.height);
        gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
        gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, colour);
        gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.DEPTH_ATTACHMENT, gl.RENDERBUFFER, depth);
        pickTarget = { framebuffer: framebuffer, width: canvas.width, height: canvas.height };
      }
      gl.bindFramebuffer(gl.FRAMEBUFFER, pickTarget.framebuffer);
      drawWith(picker, true);
      const pixel = new Uint8Array(4);
      gl.readPixels(x, canvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      return pixel[0] + 256 * pixel[1] + 65536 * pixel[2] - 1;
    }

    const hover = document.getElementById("hover");
    const show = (strip) => {
      highlight = strip;
      hover.textContent = strip >= 0 && strip < model.strips.length ? describeStrip(model, strip)
                                                                   : "Hover a strip to see its entries and loads.";
    };
    let dragging = null;
    canvas.addEventListener("mousedown", (e) => {
      dragging = { x: e.clientX, y: e.clientY };
      canvas.classList.add("dragging");
    });
    window.addEventListener("mouseup", () => {
      dragging = null;
      canvas.classList.remove("dragging");
    });
    canvas.addEventListener("mousemove", (e) => {
      if (dragging) {
        view.yaw -= (e.clientX - dragging.x) * 0.01;
        view.pitch = Math.max(-1.55, Math.min(1.55, view.pitch + (e.clientY - dragging.y) * 0.01));
        dragging = { x: e.clientX, y: e.clientY };
        redraw();
        return;
      }
      const scale = canvas.width / Math.max(1, canvas.clientWidth);
      const strip = pick(Math.floor(e.offsetX * scale), Math.floor(e.offsetY * scale));
      if (strip !== highlight) {
        show(strip);
        redraw();
      }
    });
    canvas.addEventListener("mouseleave", () => {
      highlight = -1;
      redraw();
    });
    canvas.addEventListener("wheel", (e) => {
      e.preventDefault();
      view.zoom = Math.max(0.05, Math.min(20, view.zoom * Math.exp(e.deltaY * 0.001)));
      redraw();
    }, { passive: false });
    canvas.addEventListener("dblclick", () => {
      Object.assign(view, home);
      redraw();
    });
    for (const input of document.querySelectorAll("input[name=mode]")) {
      input.addEventListener("change", () => {
        mode = input.value;
        const showRamp = mode === "loads";
        document.getElementById("ramp").style.display = showRamp ? "block" : "none";
        document.getElementById("rampText").textContent = showRamp ? "loads per drawn triangle of each strip: 0 to 1.5 and more" : "";
        redraw();
      });
    }
    document.getElementById("wire").addEventListener("change", (e) => {
      wire = e.target.checked;
      redraw();
    });
    document.getElementById("background").addEventListener("input", (e) => {
      const hex = e.target.value;
      background = [1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16) / 255);
      document.body.style.background = hex;
      redraw();
    });
    window.addEventListener("resize", redraw);

    // A link can open the page in a mode and show a strip: #mode=loads&wire=1&strip=12,
    // or the strip under a point of the picture, as hovering shows it: #hover=500,400.
    const wanted = new URLSearchParams(location.hash.slice(1));
    const modeInput = document.querySelector(`input[name=mode][value="${wanted.get("mode")}"]`);
    if (modeInput) {
      modeInput.checked = true;
      modeInput.dispatchEvent(new Event("change"));
    }
    if (wanted.get("wire") === "1") {
      document.getElementById("wire").checked = true;
      wire = true;
    }
    if (wanted.has("strip")) show(Number(wanted.get("strip")));
    if (wanted.has("hover")) pendingHover = wanted.get("hover").split(",").map(Number);
    // The first frame is drawn at once, so that the status does not wait for
    // an animation frame, which a hidden or headless page may never get.
    paint();
  }

  try {
    main();
  } catch (error) {
    setStatus("error: " + error.message);
  }
})();
