/*
 * Appends method specs to a list and maps each name to its position, for lookup by name.
 */
#include "rpc.hpp"

namespace vb {

void Registry::add(MethodSpec spec) {
    index_[spec.name] = methods_.size();
    methods_.push_back(std::move(spec));
}

const MethodSpec* Registry::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &methods_[it->second];
}

}  // namespace vb
