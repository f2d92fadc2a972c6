#include "ai/dialogs/ModelDialogs.h"

#include "ai/ConsoleDownloadFront.h"
#include "ai/ModelDownload.h"

#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

namespace aitools {

namespace {

const QString dialogTitle = QStringLiteral("Download an AI model");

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
        if (progress_)
            progress_->close();
        progress_.reset();
    }

    void warn(const QString &text) override
    {
        QMessageBox box(QMessageBox::Warning, dialogTitle, text, QMessageBox::Ok, parent_);
        box.setDefaultButton(QMessageBox::NoButton);
        box.exec();
    }

private:
    QPointer<QWidget> parent_;
    std::unique_ptr<QProgressDialog> progress_;
    std::function<void()> cancel_;
};

} // namespace

bool ensureModel(const QString &id, QWidget *parent, bool ask)
{
    if (!parent) {
        ConsoleDownloadFront front;
        return fetchModel(id, front, ask, modelCatalog(), modelsFolderForDownloads());
    }
    DialogDownloadFront front(parent);
    return fetchModel(id, front, ask, modelCatalog(), modelsFolderForDownloads());
}

} // namespace aitools
