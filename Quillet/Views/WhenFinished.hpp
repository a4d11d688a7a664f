// Runs a view's continuation on the main thread once a future has finished, for as long as the
// view lives: the watcher belongs to the view, so a sheet closed before its query or count
// returns simply never hears of it.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <type_traits>
#include <utility>

namespace quillet {

template <class T, class F> void whenFinished(QFuture<T> future, QObject* context, F&& done) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::forward<F>(done)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<T>) {
                             done();
                         } else {
                             done(watcher->result());
                         }
                     });
    watcher->setFuture(std::move(future));
}

} // namespace quillet
