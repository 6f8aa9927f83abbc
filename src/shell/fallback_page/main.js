// The placeholder page: asks the core for its version through the shell's web channel.
function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = reject;
    document.head.appendChild(script);
  });
}

async function connect() {
  if (!window.qt || !window.qt.webChannelTransport) throw new Error('no web channel');
  if (!window.QWebChannel) await loadScript('./qwebchannel.js');
  return new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects.porvik));
  });
}

async function main() {
  const porvik = await connect();
  porvik.answered.connect((callId, ok, resultJson) => {
    if (callId === 1 && ok) document.getElementById('version').textContent = `Version ${JSON.parse(resultJson)}`;
  });
  porvik.invoke(1, 'app_version', '{}');
}

main().catch(() => {});
