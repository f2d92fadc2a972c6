#include "ui/ai/ModelDialogs.h"

#include "ai/ConsoleDownloadFront.h"
#include "ai/ModelDownload.h"
#include "ui/OpenOrSay.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include <memory>
#include <optional>

namespace aitools {

namespace {

const QString dialogTitle = QStringLiteral("Download an AI model");
const QString showFolderTitle = QStringLiteral("Show AI Models Folder");

void showFolderMadeFirst(const QString &folder, QWidget *parent)
{
    QDir().mkpath(folder);
    showFolderOrSay(folder, parent, showFolderTitle);
}

class DialogDownloadFront : public DownloadFront {
public:
    explicit DialogDownloadFront(QWidget *parent) : parent_(parent) {}

    bool ask(const QString &text) override
    {
        return QMessageBox::question(parent_, dialogTitle, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    }

    void started(const QString &label) override
    {
        progress_ = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, 1000, parent_);
        progress_->setWindowTitle(dialogTitle);
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setMinimumDuration(0);
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
        progress_->setValue(0);
        progress_->show();
        QObject::connect(progress_.get(), &QProgressDialog::canceled, [this] {
            if (cancel_)
                cancel_();
        });
    }

    void setCancel(const std::function<void()> &cancel) override { cancel_ = cancel; }

    void progress(int permille) override
    {
        if (progress_)
            progress_->setValue(permille);
    }

    void finished() override
    {
        // Closing ends waitUntilFinished; the dialog may be inside its own
        // signal, so it goes once control is back in the event loop.
        if (progress_) {
            progress_->close();
            progress_.release()->deleteLater();
        }
    }

    // Holds the caller, the progress dialog modal over the window, until the
    // download ends or is cancelled.
    void waitUntilFinished()
    {
        if (progress_)
            progress_->exec();
    }

    void warn(const QString &text) override
    {
        QMessageBox box(QMessageBox::Warning, dialogTitle, text, QMessageBox::Ok, parent_);
        box.setDefaultButton(QMessageBox::NoButton);
        box.exec();
    }

    // A user who has the model is shown where it goes.
    void cannotFetch(const QString &text, const QString &folder) override
    {
        QMessageBox box(QMessageBox::Warning, dialogTitle, text, QMessageBox::Ok, parent_);
        QPushButton *show = box.addButton(showFolderTitle, QMessageBox::ActionRole);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        if (box.clickedButton() == show)
            showFolderMadeFirst(folder, parent_);
    }

private:
    QPointer<QWidget> parent_;
    std::unique_ptr<QProgressDialog> progress_;
    std::function<void()> cancel_;
};

} // namespace

bool ensureModel(const QString &id, QWidget *parent, bool ask)
{
    // The fronts live on with the fetch: a cancel closes the dialog before
    // the transfer has wound down.
    const auto ended = std::make_shared<std::optional<bool>>();
    if (!parent) {
        const auto front = std::make_shared<ConsoleDownloadFront>();
        fetchModel(id, *front, ask, modelCatalog(), modelsFolderForDownloads(), [front, ended](bool ok) {
            *ended = ok;
            QCoreApplication::exit();
        });
        if (!ended->has_value())
            QCoreApplication::exec();
        return ended->value_or(false);
    }
    const auto front = std::make_shared<DialogDownloadFront>(parent);
    fetchModel(id, *front, ask, modelCatalog(), modelsFolderForDownloads(),
               [front, ended](bool ok) { *ended = ok; });
    if (!ended->has_value())
        front->waitUntilFinished();
    return ended->value_or(false);
}

void showModelsFolder(QWidget *parent)
{
    showFolderMadeFirst(modelsFolderForDownloads(), parent);
}

} // namespace aitools
