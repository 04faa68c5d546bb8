// The page's side of the bridge, in the page's own world, top frame only:
// window.puente.invoke(command, args) returns a promise. Calls travel by DOM
// events to a script in an isolated world; only that script can reach the
// native handler, and it runs only in the top frame, so a sub-frame can never
// be credited with the top page's origin.
(() => {
  if (window.puente) return;
  const esperan = new Map();
  let siguiente = 0;
  document.addEventListener("puente-respuesta", (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    const p = esperan.get(m.id);
    if (!p) return;
    esperan.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(new Error(m.error));
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    let detail;
    try { detail = JSON.stringify({ id: ++siguiente, cmd: String(cmd), args: args === undefined ? {} : args }); }
    catch (err) { reject(err); return; }
    esperan.set(siguiente, { resolve, reject });
    document.dispatchEvent(new CustomEvent("puente-peticion", { detail }));
  });
  Object.defineProperty(window, "puente", { value: Object.freeze({ invoke }), enumerable: false });
})();
