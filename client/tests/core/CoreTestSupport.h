// What the core object's and the main window's tests share: a scratch folder, the log
// window's lines, a health link and an upgrade link that fail on request, and the test
// plug-in's call counters.
#ifndef TAVIN_TESTS_CORETESTSUPPORT_H
#define TAVIN_TESTS_CORETESTSUPPORT_H

#include "CApplication.h"
#include "ServerLinks.h"
#include "WireProtocol.h"
#include "kInfoLog.h"

#include <QCoreApplication>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <corra/object.h>
#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace core_test {

using namespace std::chrono_literals;

class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path()
            / ("tavin-core-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs the event loop until `condition` holds or `timeout` passes.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10000ms)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The texts of the log window's rows, once the queued lines have been added.
inline std::vector<std::string> LogLines()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::vector<std::string> lines;
    kInfoLog* log = kInfoLog::GetInfoLogCtrl();
    if (!log)
        return lines;
    for (int i = 0; i < log->List()->topLevelItemCount(); ++i)
        lines.push_back(log->List()->topLevelItem(i)->text(2).toStdString());
    return lines;
}

inline int LogCount(const std::string& text)
{
    int count = 0;
    for (const std::string& line : LogLines())
        count += line == text ? 1 : 0;
    return count;
}

inline bool Logged(const std::string& text)
{
    return LogCount(text) > 0;
}

// A health link whose operations fail on request and that counts what is made of it.
struct FakeLinkState {
    std::atomic<int> made { 0 };
    std::atomic<int> live { 0 };
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };
    bool failCreate = false;
    bool failStart = false;
    bool failStop = false;
    // The latest result per node id handed out as copies.
    std::function<kObject(k32u)> latest;
};

class FakeHealthLink : public IHealthLink {
public:
    explicit FakeHealthLink(std::shared_ptr<FakeLinkState> state)
        : state_(std::move(state))
    {
        ++state_->made;
        ++state_->live;
    }
    ~FakeHealthLink() override { --state_->live; }
    void Start() override
    {
        ++state_->starts;
        if (state_->failStart)
            throw std::runtime_error("health start refused");
    }
    void Stop() override
    {
        ++state_->stops;
        if (state_->failStop)
            throw std::runtime_error("health stop refused");
    }
    kObject CloneLatestResult(k32u id) override { return state_->latest ? state_->latest(id) : kNULL; }

private:
    std::shared_ptr<FakeLinkState> state_;
};

class FakeUpgradeLink : public IUpgradeLink {
public:
    explicit FakeUpgradeLink(std::shared_ptr<FakeLinkState> state)
        : state_(std::move(state))
    {
        ++state_->made;
        ++state_->live;
    }
    ~FakeUpgradeLink() override { --state_->live; }

private:
    std::shared_ptr<FakeLinkState> state_;
};

inline HealthLinkFactory FakeHealthFactory(std::shared_ptr<FakeLinkState> state)
{
    return [state](kIpAddress, CServer*) -> std::unique_ptr<IHealthLink> {
        if (state->failCreate)
            throw std::runtime_error("no health port");
        return std::make_unique<FakeHealthLink>(state);
    };
}

inline UpgradeLinkFactory FakeUpgradeFactory(std::shared_ptr<FakeLinkState> state)
{
    return [state](kIpAddress, CServer*) -> std::unique_ptr<IUpgradeLink> {
        if (state->failCreate)
            throw std::runtime_error("no upgrade port");
        return std::make_unique<FakeUpgradeLink>(state);
    };
}

// The test plug-in's counters ("OnStart", "OnStop", "Activate", "Deactivate", "Process")
// and live objects; -1 while the module is not loaded.
inline int PluginCalls(const char* name, bool reset = false)
{
    void* module = dlopen(TAVIN_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!module)
        return -1;
    auto calls = reinterpret_cast<int (*)(const char*, int)>(dlsym(module, "TestPlugin_Calls"));
    const int count = calls ? calls(name, reset ? 1 : 0) : -1;
    dlclose(module);
    return count;
}

inline bool PluginMapped()
{
    void* module = dlopen(TAVIN_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!module)
        return false;
    dlclose(module);
    return true;
}

} // namespace core_test

#endif
