#!/usr/bin/env bash
# Installs everything the build, the tests and the application need on Debian 12.
# Idempotent: packages already present are not touched, and npm runs only when its lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config git ccache lld
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev sqlite3 libicu-dev libssl-dev libzstd-dev zlib1g-dev nlohmann-json3-dev libglib2.0-dev
    libcmark-gfm-dev libcmark-gfm-extensions-dev cmark-gfm
    libcurl4-openssl-dev
    # the web fetcher's tests serve loopback sites over HTTP and HTTPS; its benchmark runs the
    # curl program beside it
    libcpp-httplib-dev curl
    libjavascriptcoregtk-4.1-dev
    libcld2-dev libfasttext-dev libpcre2-dev
    libplist-dev
    # the Word reader: package parts are XML, entries are raw DEFLATE
    libpugixml-dev zlib1g-dev
    # rich-text import: TIFF and BMP pictures become PNG through GdkPixbuf; Word 97 files are
    # turned into OpenDocument by LibreOffice; unrtf is a peer of the RTF check (run by hand)
    libgdk-pixbuf-2.0-dev libreoffice-writer-nogui unrtf
    ripgrep hyperfine fzf
    # the peer of the recordings-folder benchmark
    jq
    # the import tests read written front matter with a YAML library; pandoc is the peer of the
    # CSV check (run by hand) and of the preview program's benchmark
    python3 python3-yaml pandoc
    # the HTML import path's fuzz target (scripts/fuzz-html.sh): clang with libFuzzer
    clang-14 libfuzzer-14-dev
    fonts-dejavu-core fonts-noto-core fonts-noto-cjk
    # the emoji that tags and folders carry as their icons, and the emoji list their picker's
    # table is built from
    fonts-noto-color-emoji unicode-data
    # Its API documentation (/usr/share/doc/nodejs/api) is the real Markdown that the search
    # tests and benchmarks cut their libraries from.
    nodejs
    # the Qt application: widgets, web view, key store, coroutines; offscreen and X test runs
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-webengine-dev qt6-webchannel-dev
    qtkeychain-qt6-dev qcoro-qt6-dev qt6-svg-dev
    # Qt's own texts (file dialogs, text fields' context menus, standard buttons) in Chinese
    qt6-translations-l10n
    # the recorder panel's window state on X11 (sticky on every workspace)
    libxcb1-dev
    # the key store's tests run a keyring daemon of their own (it brings the libsecret that
    # qtkeychain loads)
    gnome-keyring
    xvfb xauth dbus
    # chromium: the reader page script's browser tests (and the peer of the off-screen page
    # renderer's benchmark); poppler-utils: the exported PDF read back as text and a picture
    chromium poppler-utils
    # the desktop entry (registered here, checked by the tests), and the window checks and screenshots
    desktop-file-utils xdg-utils x11-utils imagemagick xdotool
    util-linux
    # recordings: capture and playback through Qt Multimedia (its FFmpeg backend), the audio files
    # through FFmpeg's libraries, on-device English speech through pocketsphinx and its model
    qt6-multimedia-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
    libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
    # the real-capture test: a private sound server with a pipe source, fed the spoken test
    # phrase of pocketsphinx's test data; pocketsphinx and ffmpeg are the audio benchmark's peers
    pulseaudio pocketsphinx-testdata pocketsphinx ffmpeg
    # the benchmarks' peak-memory figures of child programs
    time
    # the peer of the full-scan scale benchmark
    recollcmd
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

scripts/install-packages.sh "${packages[@]}"

# Web assets for the renderer (highlight.js, KaTeX, Mermaid), pinned by the lock file.
if [[ -f package-lock.json ]]; then
    if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.quillet-lock; then
        npm ci --no-audit --no-fund --loglevel=error
        cp package-lock.json node_modules/.quillet-lock
    fi
fi
# The article-extraction benchmark's peer, pinned by its own lock file.
peer=bench/readability-peer
if [[ -f $peer/package-lock.json ]]; then
    if [[ ! -f $peer/node_modules/.package-lock.json ]] || ! cmp -s $peer/package-lock.json $peer/node_modules/.quillet-lock; then
        (cd $peer && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.quillet-lock)
    fi
fi

# The desktop entries of the application and of the preview program, for this user.
scripts/install-desktop-entries.sh build
