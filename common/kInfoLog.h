// The log window of the client and the simulator: one row per logged line with the
// level's icon, the local time the row was added and the text. Any thread may log
// through the static functions; lines are queued under a lock and added on the
// window's thread. A new row shows its level in colour and fades to grey two seconds
// later, so new lines stand out.
#ifndef TAVIN_COMMON_KINFOLOG_H
#define TAVIN_COMMON_KINFOLOG_H

#include <QHash>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <corra/types.h>
#include <cstdarg>
#include <deque>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class kInfoLog : public QWidget {
    Q_OBJECT
public:
    // Level codes; each is also the index of the row's coloured image, the faded image
    // being the next index.
    enum Level { kLevelError = 0, kLevelInfo = 2, kLevelSuccess = 4, kLevelAlert = 6 };

    // Item data roles of column 0: the image index and the pending fade's id (0: none).
    static constexpr int kImageRole = Qt::UserRole;
    static constexpr int kFadeRole = Qt::UserRole + 1;

    // Makes this object the single instance (a second one replaces the first).
    explicit kInfoLog(QWidget* parent = nullptr);
    ~kInfoLog() override;

    // Plain text, logged as it stands. LogError also beeps.
    static void LogError(const char* text);
    static void LogInfo(const char* text);
    static void LogSuccess(const char* text);
    static void LogAlert(const char* text);

    static void LogErrorF(const char* format, ...) kPRINTF_FORMAT(1, 2);
    static void LogInfoF(const char* format, ...) kPRINTF_FORMAT(1, 2);
    static void LogSuccessF(const char* format, ...) kPRINTF_FORMAT(1, 2);
    static void LogAlertF(const char* format, ...) kPRINTF_FORMAT(1, 2);

    static void LogErrorV(const char* format, va_list args) kPRINTF_FORMAT(1, 0);
    static void LogInfoV(const char* format, va_list args) kPRINTF_FORMAT(1, 0);
    static void LogSuccessV(const char* format, va_list args) kPRINTF_FORMAT(1, 0);
    static void LogAlertV(const char* format, va_list args) kPRINTF_FORMAT(1, 0);

    // Log "text (first, second)" at their level and return the logged text.
    static std::string LogInfo(const std::string& text, const std::string& first, const std::string& second);
    static std::string LogSuccess(
        const std::string& text, const std::string& first, const std::string& second);
    static std::string LogAlert(const std::string& text, const std::string& first, const std::string& second);

    // "<operation> failed!  kStatus = <name>", or with first and second when either is
    // not empty: "<operation> failed!  <first>, <second>, kStatus = <name>".
    static std::string FormatError(
        const std::string& first, const std::string& second, const std::string& operation, kStatus status);
    // FormatError, logged at error level (with the beep).
    static std::string LogError(
        const std::string& first, const std::string& second, const std::string& operation, kStatus status);
    // "kOK", "kERROR", "kERROR_HANDLE".. "kERROR_INVALID_GENERATION", else "0x%08x".
    static std::string StatusName(kStatus status);

    // The single instance, or null.
    static kInfoLog* GetInfoLogCtrl();
    // Deletes all rows (queued to the window's thread).
    static void ClearLog();
    // Keeps at most `count` rows, dropping the oldest; 0 means unlimited.
    static void SetMaxItemCount(int count);
    // Governs rows added from now on.
    static void EnableItemFading(bool enable);
    // Lines logged and not yet shown: with a row limit, never more than the limit.
    static size_t PendingLines();

    // The first column is as narrow as its icon (kIconColumnWidth), which cuts its header
    // text; a window that shows the header calls this to widen it to the whole text.
    static constexpr int kIconColumnWidth = 30;
    void FitIconColumnToHeader();

    // How long a new row keeps its coloured icon (2000 ms).
    void SetFadeDelay(std::chrono::milliseconds delay) { fadeDelay_ = delay; }
    QTreeWidget* List() const { return list_; }
    // The eight images, in level-code order (coloured, faded, coloured, faded, ...).
    const std::vector<QIcon>& Images() const { return images_; }

private slots:
    void OnAddLog();
    void OnClearLog();
    void OnFadeTimer();
    void OnContextMenu(const QPoint& position);

private:
    struct Entry {
        std::string text;
        int level;
    };

    static void LogMessage(const char* text, int level);
    static void LogMessageV(const char* format, va_list args, int level);
    static void Beep();
    // Up to this many of the oldest rows are taken one at a time; more go in one step.
    static constexpr int kTakeOneByOneMax = 4;
    void TrimRows(int maximum);
    void RemoveTopRows(int count);
    void ForgetRow(QTreeWidgetItem* item);

    QTreeWidget* list_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* clearAction_ = nullptr;
    std::vector<QIcon> images_;

    // Guarded by the class's mutex.
    std::deque<Entry> pending_;
    bool fading_ = true;
    int maxItemCount_ = 0;
    bool initialized_ = false;
    bool drainPosted_ = false;

    // Window thread only: rows waiting to fade, by fade id, in the order they fade.
    struct Fade {
        quint64 id;
        std::chrono::steady_clock::time_point due;
    };
    std::deque<Fade> fades_;
    QHash<quint64, QTreeWidgetItem*> fadingRows_;
    quint64 nextFadeId_ = 0;
    QTimer fadeTimer_;
    std::chrono::milliseconds fadeDelay_ { 2000 };
};

#endif
