#!/bin/sh
# Installs the yEnc encoder from the npm registry that the tests decode real
# posts of (package yencode, pinned) into build/npm, or into the folder given.
# Its native part is built by node-gyp against the headers of the machine's
# Node.js in /usr/include/node (--nodedir=/usr), so nothing is fetched but the
# package itself. As root it installs what is missing, Debian's nodejs, npm
# and libnode-dev too when the machine has no Node.js at all; otherwise it
# prints the commands to run. The other encoder, python3-yenc, is a Debian
# package among the Makefile's test packages.
# Usage: sh scripts/yenc_peers.sh [FOLDER]
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build/npm}
package=yencode@1.2.4

installed() {
    [ -x /usr/bin/node ] && NODE_PATH="$dir/node_modules" /usr/bin/node -e "
        require('yencode');
        process.exit(require('yencode/package.json').version === '${package#*@}' ? 0 : 1);" 2>/dev/null
}
installed && exit 0

headers=/usr/include/node/common.gypi
install="npm install --prefix '$dir' --no-save --no-audit --no-fund --nodedir=/usr $package"
if [ "$(id -u)" != 0 ]; then
    echo "The tests need the npm package $package. Install it with:"
    [ -x /usr/bin/node ] || echo "  sudo apt-get install -y nodejs npm libnode-dev"
    [ -x /usr/bin/node ] && [ ! -f "$headers" ] && echo "  sudo apt-get install -y libnode-dev"
    echo "  $install"
    exit 1
fi
if [ ! -x /usr/bin/node ]; then
    sh "$top/scripts/prereqs.sh" nodejs npm libnode-dev || exit 1
elif [ ! -f "$headers" ]; then
    sh "$top/scripts/prereqs.sh" libnode-dev || exit 1
fi
echo "Installing $package into $dir"
mkdir -p "$dir" || exit 1
log="$dir/install.log"
if ! eval "$install" >"$log" 2>&1 || ! installed; then
    cat "$log"
    echo "yenc_peers.sh: $package did not install"
    exit 1
fi
