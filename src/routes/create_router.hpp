// The service's route table.
#pragma once

#include "app_state.hpp"
#include "http/router.hpp"

#include <memory>

namespace vorn::routes {

std::shared_ptr<const http::Router> create_router(std::shared_ptr<AppState> state);

}  // namespace vorn::routes
