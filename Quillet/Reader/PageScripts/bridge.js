// The page end of the reader's message channel, run in the reader's own script world after
// Qt's channel script and before the reader and editor scripts. `quilletBridge.post(body)`
// hands a message to the application; `quilletBridge.call(id, body, args)` runs one call of the
// application and sends back what it returned, a promise awaited, or what it threw. Messages
// and answers sent before the channel is open wait in order and go out once it is.
//
// With the page's own scripts switched off, the browser runs no timers in this world either:
// `setTimeout` and `setInterval` are kept here and woken by the application.
"use strict";
(function () {
    let host = null;
    const waiting = [];
    const send = (deliver) => (host ? deliver(host) : waiting.push(deliver));

    new QWebChannel(qt.webChannelTransport, (channel) => {
        host = channel.objects.quillet;
        for (const deliver of waiting.splice(0)) deliver(host);
    });

    const describe = (error) => {
        if (error instanceof Error) return error.message || String(error);
        return typeof error === "string" ? error : JSON.stringify(error) ?? String(error);
    };
    // The channel carries JSON: a value that cannot be written as JSON arrives as null.
    const plain = (value) => {
        if (value === undefined) return null;
        try {
            return JSON.parse(JSON.stringify(value)) ?? null;
        } catch (error) {
            return null;
        }
    };

    // Numbers start at random so that a wake-up meant for an earlier page wakes nothing here.
    const timers = new Map();
    let nextTimer = Math.floor(Math.random() * 1e9);
    const delay = (milliseconds) => Math.max(0, Math.floor(Number(milliseconds) || 0));
    window.setTimeout = (callback, milliseconds, ...args) => {
        const id = nextTimer++;
        if (typeof callback !== "function") return id;
        timers.set(id, () => callback(...args));
        send((h) => h.wake(id, delay(milliseconds)));
        return id;
    };
    window.setInterval = (callback, milliseconds, ...args) => {
        const id = nextTimer++;
        if (typeof callback !== "function") return id;
        const tick = () => {
            timers.set(id, tick);
            send((h) => h.wake(id, delay(milliseconds)));
            callback(...args);
        };
        timers.set(id, tick);
        send((h) => h.wake(id, delay(milliseconds)));
        return id;
    };
    window.clearTimeout = window.clearInterval = (id) => timers.delete(id);

    window.quilletBridge = Object.freeze({
        fire(id) {
            const callback = timers.get(id);
            if (!callback) return;
            timers.delete(id);
            callback();
        },
        post(body) {
            const message = plain(body);
            send((h) => h.post(message));
        },
        call(id, body, args) {
            Promise.resolve()
                .then(() => body(...args))
                .then(
                    (value) => send((h) => h.settle(id, true, plain(value), "")),
                    (error) => send((h) => h.settle(id, false, null, describe(error))),
                );
            return true;
        },
    });
})();
