/*
 * Create locks the device through the connection manager, builds its model with board UIDs in
 * description order, connects that model to the links, and keeps the model keyed by its own
 * address. Destroy undoes this in the order unlock, disconnect, free model. Any failure in Create
 * after the lock unlocks the device, discards the model and raises one uniform error.
 */
#include "Libraries/Device/Impl/InstrumentBuilder.h"

#include <algorithm>
#include <set>

#include "Libraries/Device/ConnectionManager.h"
#include "Libraries/Device/Impl/InstrumentBuilderError.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat::Device {

namespace {

constexpr ErrorsList DB_INIT_FAILED = 0x30010;

}  // namespace

InstrumentBuilder::InstrumentBuilder(const Korvat::Interface::Services& services, ConnectionManager& connections)
    : connections_(connections), modelBuilder_(services), connector_(services), services_(services)
{
}

InstrumentBuilder::InstrumentBuilder(const Korvat::Interface::Services& services, ConnectionManager& connections,
                                     std::string rootPublicKey)
    : connections_(connections),
      modelBuilder_(std::make_unique<InstrumentModelBuilderImpl>(services, std::move(rootPublicKey))),
      connector_(services), services_(services)
{
}

InstrumentBuilder::~InstrumentBuilder() = default;

bool InstrumentBuilder::InitAuthentication(const std::string& folder)
{
    return modelBuilder_.InitAuthentication(folder);
}

std::vector<std::string> InstrumentBuilder::BoardUids(const Korvat::Interface::DeviceUniqueId& id,
                                                      const Korvat::Interface::BoardLinkMap& links)
{
    std::vector<std::string> uids;
    // A board described twice is taken once, and described boards absent from `links` are dropped.
    for (const auto& board : connections_.GetDeviceInfo(id).boards)
        if (links.count(board.uid) && std::find(uids.begin(), uids.end(), board.uid) == uids.end())
            uids.push_back(board.uid);
    // The set orders the leftover UIDs and removes duplicates. Example: description B, A and links
    // A, B, C give B, A, C.
    std::set<std::string> rest;
    for (const auto& [uid, link] : links)
        if (std::find(uids.begin(), uids.end(), uid) == uids.end())
            rest.insert(uid);
    uids.insert(uids.end(), rest.begin(), rest.end());
    return uids;
}

IConnectedInstrument* InstrumentBuilder::Create(const Korvat::Interface::DeviceUniqueId& id,
                                                const Korvat::Interface::BoardLinkMap& links)
{
    // The lock comes before the try, so a lock failure propagates and there is nothing to undo.
    connections_.Lock(id);
    std::unique_ptr<IInstrumentModel> model;
    try {
        model = modelBuilder_.CreateInstrumentModel(id.model, BoardUids(id, links));
        IConnectedInstrument* instrument = connector_.ConnectInstrument(model.get(), id, links);
        // The key is taken before the move, which leaves `model` empty.
        IInstrumentModel* key = model.get();
        models_[key] = std::move(model);
        return instrument;
    } catch (...) {
        // What ended the build was traced or reported where it was raised.
        try {
            // An unlock failure is swallowed so that the model is still discarded and the uniform
            // error is still raised.
            connections_.Unlock(id);
        } catch (...) {
        }
        // `model` is still null if building failed, and it still owns the model if connecting
        // failed.
        modelBuilder_.Destroy(std::move(model));
    }
    RaiseXException(1, DB_INIT_FAILED, 0, "", __FILE__, "Create", __LINE__);
}

void InstrumentBuilder::Destroy(IConnectedInstrument* instrument)
{
    // The device is looked up first, so an instrument this builder does not know changes nothing.
    std::optional<Korvat::Interface::DeviceUniqueId> id = connector_.GetDevice(instrument);
    if (!id)
        RaiseReported(services_, MakeInstrumentBuilderError("Destroy", __LINE__,
                                              "Provided instrument is not managed by this InstrumentBuilder"));
    // The model is fetched before disconnecting, which destroys the instrument.
    IInstrumentModel* model = instrument->GetModel();
    connections_.Unlock(*id);
    connector_.DisconnectInstrument(instrument);
    auto owned = models_.find(model);
    // A model not created by this builder is left alone.
    if (owned != models_.end()) {
        std::unique_ptr<IInstrumentModel> taken = std::move(owned->second);
        models_.erase(owned);
        modelBuilder_.Destroy(std::move(taken));
    }
}

}  // namespace Korvat::Device
