/*
 * Keeps one flag per thread; a scope sets it and later restores the previous value, so scopes
 * nest.
 */
#include "model/collect_direction.h"

namespace {
thread_local bool t_downstreamOnly = false;
} // namespace

bool CollectingDownstreamOnly() {
    return t_downstreamOnly;
}

CDownstreamCollectScope::CDownstreamCollectScope() : m_outer(t_downstreamOnly) {
    t_downstreamOnly = true;
}

CDownstreamCollectScope::~CDownstreamCollectScope() {
    t_downstreamOnly = m_outer;
}
