// A TavinHost for the plug-in's nodes and pages without the client: server files in memory, a
// client-object table of its own, and a record of every call the plug-in makes.
#ifndef TAVINAPP_TESTS_FAKEHOST_H
#define TAVINAPP_TESTS_FAKEHOST_H

#include <ClientObject.h>
#include <TavinHost.h>
#include <TavinVisualizerManager.h>
#include <corra/corra.h>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Keeps the names and types of the views added; Get finds what Add made (see MakeView), null for
// a view without a visualizer.
class FakeVisualizerManager : public TavinVisualizerManager {
public:
    // Makes the visualizer behind a new view; null by default.
    std::function<kVisualizer*(kVisualizerType, const std::string&)> MakeView;
    // In order of adding, with repeats kept, so a test can see a view being added twice. The map
    // below keeps just the latest visualizer of each name.
    std::vector<std::pair<kVisualizerType, std::string>> added;
    std::map<std::string, kVisualizer*> views;

    kStatus RemoveAll() override
    {
        added.clear();
        views.clear();
        return kOK;
    }
    // Without a MakeView function the name is still registered with a null visualizer, so a later
    // Get() succeeds and returns null.
    kStatus Add(kVisualizerType type, const char* name) override
    {
        added.emplace_back(type, name);
        views[name] = MakeView ? MakeView(type, name) : nullptr;
        return kOK;
    }
    // An unknown name is an error and leaves the output untouched, whereas a known view without a
    // visualizer gives kOK and null. Callers have to check both the status and the pointer.
    kStatus Get(const char* name, kVisualizer** visualizer) override
    {
        auto it = views.find(name);
        if (it == views.end())
            return kERROR;
        *visualizer = it->second;
        return kOK;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& view : added)
            names.push_back(view.second);
        return names;
    }
};

class FakeHost : public TavinHost {
public:
    // The table holds plain function pointers, so the lambdas capture nothing and find the host
    // through the context argument. The context is the host's own address, so the host must stay
    // where it was made.
    FakeHost()
    {
        table_.context = this;
        table_.SetUserData = [](void* context, void* data) -> kStatus {
            static_cast<FakeHost*>(context)->userData = data;
            return kOK;
        };
        table_.GetUserData = [](void* context) -> void* { return static_cast<FakeHost*>(context)->userData; };
        table_.SetRecordEnable = [](void* context, int enable) -> kStatus {
            static_cast<FakeHost*>(context)->recordEnable = enable;
            return kOK;
        };
        table_.GetRecordEnable
            = [](void* context) -> int { return static_cast<FakeHost*>(context)->recordEnable; };
    }
    ~FakeHost() = default;

    // Server files by name; a missing one reads as "not found".
    std::map<std::string, std::string> files;
    // When set, every read (or write) fails with it.
    kStatus readFailure = kOK;
    // These work like readFailure above: kOK is positive, and a value of zero or below is returned
    // before anything is stored. With serverModeFailure = kERROR, for example, serverMode keeps
    // its old text.
    kStatus writeFailure = kOK;
    kStatus pipeModeFailure = kOK;
    kStatus serverModeFailure = kOK;
    kStatus channelFailure = kOK;

    // Counts successful WriteServerFile() calls by name. Files that a test puts straight into the
    // map are not counted.
    std::map<std::string, int> writes;
    std::vector<std::string> infos, errors;
    int refreshes = 0;
    std::vector<int> modifiedMarks;
    std::string pipeMode = "Dummy";
    std::string serverMode;
    // Starts at -1, which is neither on nor off, so a test can tell "set to 0" from "never set".
    int runEnable = -1;
    int recordEnable = 0;
    // Held as given and never freed here; whoever parks an object stays responsible for releasing
    // it.
    void* userData = nullptr;
    std::vector<std::pair<int, int>> channels;
    QWidget* parent = nullptr;
    FakeVisualizerManager visualizers;

    ClientObject* Table() { return &table_; }

    kStatus GetParentWindow(QWidget** window) override
    {
        *window = parent;
        return kOK;
    }
    kStatus DisableOtherConfigs(int) override { return kOK; }
    kStatus LogError(const char* text) override
    {
        errors.push_back(text);
        return kOK;
    }
    kStatus LogInfo(const char* text) override
    {
        infos.push_back(text);
        return kOK;
    }
    kStatus RefreshTree() override
    {
        ++refreshes;
        return kOK;
    }
    kStatus SetPageModified(int modified) override
    {
        // Every call is kept in order, so tests can check the last mark as well as that there was
        // none.
        modifiedMarks.push_back(modified);
        return kOK;
    }
    kStatus SetServerMode(const char* mode) override
    {
        if (serverModeFailure <= 0)
            return serverModeFailure;
        serverMode = mode;
        return kOK;
    }
    kStatus GetServerMode(char* buffer, unsigned capacity) override
    {
        return kStrCopy(buffer, capacity, serverMode.c_str());
    }
    kStatus SetPipeMode(const char* name) override
    {
        if (pipeModeFailure <= 0)
            return pipeModeFailure;
        pipeMode = name;
        return kOK;
    }
    kStatus GetPipeMode(char* buffer, int capacity) override
    {
        return kStrCopy(buffer, kSize(capacity), pipeMode.c_str());
    }
    // The host has no parameters, so every index is out of range for the calls below.
    int ParameterCount() override { return 0; }
    kObject ParameterValue(int) override { return kNULL; }
    kStatus ParameterName(int, char*, unsigned) override { return kERROR_PARAMETER; }
    kStatus SetParameterValue(int, kObject) override { return kERROR_PARAMETER; }
    // The output pointer is cleared before anything can fail, so after an error the caller holds
    // null. On success the block belongs to the caller, who returns it through FreeBuffer().
    kStatus ReadServerFile(const char* name, void** data, int* size) override
    {
        if (!data)
            return kERROR_PARAMETER;
        *data = nullptr;
        if (readFailure <= 0)
            return readFailure;
        auto it = files.find(name);
        if (it == files.end())
            return kERROR_NOT_FOUND;
        void* block = nullptr;
        // One byte more than the contents, so an empty file also asks for a block of nonzero size.
        // The extra byte is neither filled nor counted in the size, so readers must go by the size
        // and not look for a terminator.
        kMalloc(it->second.size() + 1, &block);
        std::memcpy(block, it->second.data(), it->second.size());
        *data = block;
        *size = int(it->second.size());
        return kOK;
    }
    kStatus WriteServerFile(const char* name, const void* data, int size) override
    {
        if (!data)
            return kERROR_PARAMETER;
        if (writeFailure <= 0)
            return writeFailure;
        // Replaces the whole file with a copy, so the caller's buffer may go away afterwards. The
        // size decides the length, and zero bytes inside the data are kept.
        files[name] = std::string(static_cast<const char*>(data), size_t(size));
        ++writes[name];
        return kOK;
    }
    kStatus FreeBuffer(void* buffer) override
    {
        if (!buffer)
            return kERROR_PARAMETER;
        // Matches the kMalloc() in ReadServerFile().
        kFree(buffer);
        return kOK;
    }
    kStatus EnableDataChannel(int channel, int enable) override
    {
        if (channelFailure <= 0)
            return channelFailure;
        // Recorded only when the call succeeds, so a failed attempt leaves no entry.
        channels.emplace_back(channel, enable);
        return kOK;
    }
    kStatus SetRunEnable(int enable) override
    {
        runEnable = enable;
        return kOK;
    }
    kStatus GetVisualizerManager(TavinVisualizerManager** manager) override
    {
        *manager = &visualizers;
        return kOK;
    }
    kStatus GetClientObj(ClientObject** object) override
    {
        *object = &table_;
        return kOK;
    }

    int Writes(const std::string& name) const
    {
        // Uses find() because operator[] would add an entry for the name and cannot be called on a
        // const map.
        auto it = writes.find(name);
        return it == writes.end() ? 0 : it->second;
    }

private:
    ClientObject table_ {};
};

#endif
