// What the core object needs of the two optional links to a server: the health link
// (health protocol, its connect-back channel and its downloads) and the upgrade link.
// The core object makes them through factories given in its options, so the links'
// own classes, and tests' fakes, plug in behind these interfaces.
#ifndef TAVIN_CLIENT_SERVERLINKS_H
#define TAVIN_CLIENT_SERVERLINKS_H

#include <corra/types.h>
#include <functional>
#include <memory>

class CServer;

class IHealthLink {
public:
    virtual ~IHealthLink() = default;
    // Opens the health channel (the server connects back and sends health); throws.
    virtual void Start() = 0;
    // Closes it; throws when the server refuses, the local end is closed in any case.
    virtual void Stop() = 0;
    // A copy of the latest health result of node `id` (the caller disposes of it), or
    // null when none has arrived. Any thread.
    virtual kObject CloneLatestResult(k32u id) = 0;
};

class IUpgradeLink {
public:
    virtual ~IUpgradeLink() = default;
};

// Each factory connects its link to the server at `address` or throws; `control` is the
// connected control link.
using HealthLinkFactory = std::function<std::unique_ptr<IHealthLink>(kIpAddress address, CServer* control)>;
using UpgradeLinkFactory = std::function<std::unique_ptr<IUpgradeLink>(kIpAddress address, CServer* control)>;

#endif
