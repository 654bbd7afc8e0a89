// Which way the stream-section discovery (the L2R_GetCompileInsts flood) goes on this thread.
// By default it floods everything a component is linked to, up its inputs as well as down its
// outputs; while a downstream scope lives, it follows outputs only and never turns back up into
// what feeds a component it reached.
#pragma once

// True while a CDownstreamCollectScope lives on this thread.
bool CollectingDownstreamOnly();

class CDownstreamCollectScope {
public:
    CDownstreamCollectScope();
    ~CDownstreamCollectScope();
    CDownstreamCollectScope(const CDownstreamCollectScope&) = delete;
    CDownstreamCollectScope& operator=(const CDownstreamCollectScope&) = delete;

private:
    bool m_outer;
};
