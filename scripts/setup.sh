#!/usr/bin/env bash
# Installs everything the build, the tests and the application need on Debian 12.
# Idempotent: packages already present are not touched, and npm runs only when its lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config git ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev sqlite3 libicu-dev libssl-dev libzstd-dev nlohmann-json3-dev libglib2.0-dev
    libcmark-gfm-dev libcmark-gfm-extensions-dev cmark-gfm
    libjavascriptcoregtk-4.1-dev
    libcld2-dev libfasttext-dev libpcre2-dev
    ripgrep hyperfine fzf
    fonts-dejavu-core fonts-noto-core fonts-noto-cjk
    # Its API documentation (/usr/share/doc/nodejs/api) is the real Markdown that the search
    # tests and benchmarks cut their libraries from.
    nodejs
    # the Qt application: widgets, web view, key store, coroutines; offscreen and X test runs
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-webengine-dev qt6-webchannel-dev
    qtkeychain-qt6-dev qcoro-qt6-dev
    xvfb xauth dbus
    util-linux
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    echo "正在安装依赖：${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Web assets for the renderer (highlight.js, KaTeX, Mermaid), pinned by the lock file.
if [[ -f package-lock.json ]]; then
    if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.quillet-lock; then
        npm ci --no-audit --no-fund --loglevel=error
        cp package-lock.json node_modules/.quillet-lock
    fi
fi
