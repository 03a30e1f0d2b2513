#!/usr/bin/env bash
# Builds the browser page when it is missing and serves it on this computer, at an address that
# counts as a secure context (WebHID works only there): http://localhost:PORT/.
#   scripts/serve-web.sh               port 8129, the default build
#   scripts/serve-web.sh --port 9000
#   scripts/serve-web.sh --build DIR   a build folder other than build/default
#   scripts/serve-web.sh --rebuild     build again even when the page is there
set -euo pipefail
cd "$(dirname "$0")/.."

port=8129
build=build/default
rebuild=no
while [ $# -gt 0 ]; do
    case "$1" in
        --port) port="${2:?--port needs a number}"; shift 2 ;;
        --build) build="${2:?--build needs a folder}"; shift 2 ;;
        --rebuild) rebuild=yes; shift ;;
        -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "serve-web.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
case "$port" in
    ''|*[!0-9]*) echo "serve-web.sh: the port must be a number, not \"$port\"" >&2; exit 2 ;;
esac

site="$build/web/site"
# The site: the core and the page (kelvora_web), the layouts' tables and the service worker.
targets=(kelvora_web kelvora_web_layouts kelvora_web_offline)
if [ "$rebuild" = yes ] || [ ! -f "$site/index.html" ] || [ ! -f "$site/kelvora-core.wasm" ] ||
   [ ! -f "$site/service-worker.js" ]; then
    if [ "$build" = build/default ]; then
        bash scripts/setup-deps.sh
        cmake --preset default -DKELVORA_BUILD_WEB=ON >/dev/null
        cmake --build --preset default --target "${targets[@]}"
    else
        cmake -S . -B "$build" -DKELVORA_BUILD_WEB=ON >/dev/null
        cmake --build "$build" --target "${targets[@]}"
    fi
fi
if [ ! -f "$site/index.html" ]; then
    echo "serve-web.sh: $site has no index.html after the build: the page is not there" >&2
    exit 1
fi

echo "Kelvora in the browser: http://localhost:$port/"
echo "(Open it in Chrome, Edge or Opera; Ctrl+C stops the server.)"
if command -v python3 >/dev/null; then
    # python3's server knows .wasm as application/wasm, which streaming compilation needs.
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
fi
exec node -e '
const http = require("http"), fs = require("fs"), path = require("path");
const [root, port] = [process.argv[1], Number(process.argv[2])];
const types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css",
               ".wasm": "application/wasm", ".json": "application/json", ".svg": "image/svg+xml"};
http.createServer((req, res) => {
  const url = decodeURIComponent(new URL(req.url, "http://localhost").pathname);
  let file = path.join(root, path.normalize(url).replace(/^(\.\.[\/\\])+/, ""));
  if (url.endsWith("/")) file = path.join(file, "index.html");
  fs.readFile(file, (err, data) => {
    if (err) { res.writeHead(404); res.end("not found"); return; }
    res.writeHead(200, {"Content-Type": types[path.extname(file)] || "application/octet-stream"});
    res.end(data);
  });
}).listen(port, "127.0.0.1");' "$site" "$port"
