// The isolated-world half of the bridge on WebKit: the only script that can
// post to the native handler. It reports where it runs, so the native side can
// compare that with the address the view has committed.
(() => {
  const responder = (id, ok, value, error) => document.dispatchEvent(new CustomEvent("puente-respuesta",
    { detail: JSON.stringify({ id, ok, value, error }) }));
  document.addEventListener("puente-peticion", (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    window.webkit.messageHandlers.puente.postMessage(JSON.stringify({ cmd: m.cmd, args: m.args, href: location.href }))
      .then((v) => responder(m.id, true, v === undefined ? null : v),
            (err) => responder(m.id, false, null, String(err && err.message || err)));
  });
})();
