// The transport half of the bridge on WebView2: carries puente.js's calls to
// the host with chrome.webview.postMessage, a request id beside each, and
// hands the host's replies (which carry the same id) back as events. WebView2
// tells the host which document posted, so the address reported here is
// informative only.
(() => {
  const wv = window.chrome && window.chrome.webview;
  if (!wv) return;
  const responder = (id, ok, value, error) => document.dispatchEvent(new CustomEvent("puente-respuesta",
    { detail: JSON.stringify({ id, ok, value, error }) }));
  wv.addEventListener("message", (e) => {
    const m = e.data;
    if (!m || typeof m !== "object" || typeof m.id !== "number" || typeof m.ok !== "boolean") return;
    responder(m.id, m.ok, m.value === undefined ? null : m.value, m.error);
  });
  document.addEventListener("puente-peticion", (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    try { wv.postMessage({ id: m.id, cmd: m.cmd, args: m.args, href: location.href }); }
    catch (err) { responder(m.id, false, null, String(err && err.message || err)); }
  });
})();
