// The privacy page's index row: where the index lives (the home folder written "~"), how much
// disk it takes with its write-ahead-log companions, and clearing it after a confirmation. The
// size is measured when the page is shown and again when a clear ends, whether it worked or not.
#pragma once

#include "Model/AppModel.hpp"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

namespace quillet {

class PrivacyPresenter final : public QObject {
    Q_OBJECT

public:
    explicit PrivacyPresenter(AppModel& model, QObject* parent = nullptr);

    // Bytes of the index file and its "-wal" and "-shm" companions; a missing or unreadable
    // file counts 0.
    static std::int64_t measureIndexSize();
    static std::int64_t measureIndexSize(const std::string& databasePath);
    // The folder holding the index, with "~" for the home folder.
    static QString folderText(const std::string& databasePath, const QString& home);
    // The size as the file manager writes sizes: units of 1000.
    static QString sizeText(std::int64_t bytes);

    std::int64_t indexSize() const { return indexSize_; }
    void measure();
    // Empties the index, then measures again.
    void clear();
    bool isClearing() const { return isClearing_; }

    // The file manager's request; replaced by tests.
    std::function<void(const std::string& path)> reveal;
    void revealIndex();

signals:
    void changed();

private:
    AppModel& model_;
    std::int64_t indexSize_ = 0;
    bool isClearing_ = false;
};

} // namespace quillet
