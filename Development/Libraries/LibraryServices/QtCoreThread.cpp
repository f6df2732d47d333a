#include "Libraries/LibraryServices/QtCoreThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace Korvat {

namespace {

int qt_argc = 1;
char qt_argv0[] = "QCoreApplication";
char* qt_argv[] = {qt_argv0, nullptr};

std::mutex g_qtAppAllocationMutex;
std::condition_variable g_qtAppAllocatedCv;

// Owns the event-loop thread; the application object it makes lives until the
// process ends.
class QtCoreApplication {
public:
    QtCoreApplication()
        : thread_([this] {
              auto* app = new QCoreApplication(qt_argc, qt_argv);
              {
                  std::lock_guard lock(g_qtAppAllocationMutex);
                  app_ = app;
              }
              g_qtAppAllocatedCv.notify_all();
              QCoreApplication::exec();
          })
    {
    }

    ~QtCoreApplication()
    {
        if (QCoreApplication* app = application()) {
            // exit() must run on the loop's own thread.
            QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        if (thread_.joinable())
            thread_.join();
    }

    QCoreApplication* application()
    {
        std::lock_guard lock(g_qtAppAllocationMutex);
        return app_;
    }

    QCoreApplication* app_ = nullptr;  // guarded by g_qtAppAllocationMutex

private:
    std::thread thread_;
};

std::unique_ptr<QtCoreApplication> g_qtCoreApplication;

}  // namespace

bool IsQtInitialized()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->eventDispatcher();
}

bool InitializeQt()
{
    if (IsQtInitialized())
        return true;
    auto holder = std::make_unique<QtCoreApplication>();
    QtCoreApplication* current = holder.get();
    g_qtCoreApplication = std::move(holder);  // ends and joins an earlier loop

    std::unique_lock lock(g_qtAppAllocationMutex);
    g_qtAppAllocatedCv.wait(lock, [current] { return current->app_ != nullptr; });
    // The dispatcher is made by the application's constructor on that thread;
    // allow it a moment if it is not visible yet.
    if (!IsQtInitialized())
        g_qtAppAllocatedCv.wait_for(lock, std::chrono::milliseconds(100), [] { return IsQtInitialized(); });
    return IsQtInitialized();
}

QString ToQtString(const std::string& text)
{
    return QString::fromUtf8(text.c_str(), static_cast<int>(std::strlen(text.c_str())));
}

std::string ToStdString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::strlen(utf8.constData()));
}

}  // namespace Korvat
