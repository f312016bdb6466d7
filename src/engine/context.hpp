#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/auth.hpp"
#include "engine/events.hpp"
#include "engine/log.hpp"
#include "engine/passive.hpp"
#include "engine/passive_budget.hpp"
#include "engine/server.hpp"

namespace tovask::ftp::engine {

// What every session of one server shares; fixed once the server is built.
struct EngineContext {
  StorageFactory storage_factory;
  std::shared_ptr<Authenticator> authenticator;
  std::shared_ptr<UserDetailProvider> user_details;
  std::string greeting;
  std::uint16_t passive_first = 0;
  std::uint16_t passive_last = 0;
  std::shared_ptr<DataListener> data_listener;
  std::shared_ptr<PresenceListener> presence_listener;
  Logger logger;
  EngineSettings settings;
  std::shared_ptr<PortQuarantine> quarantine;
  std::shared_ptr<PassivePorts> passive_ports;  // draws from passive_first..passive_last
  std::shared_ptr<PassiveBudget> passive_budget;
};

}  // namespace tovask::ftp::engine
