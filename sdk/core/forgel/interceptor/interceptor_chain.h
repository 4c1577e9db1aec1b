#pragma once

#include "sdk/core/forgel/interceptor/interceptor.h"

namespace forgel::interceptor {

// One pass of a client's interceptors at one moment of an attempt, shared by every pipeline so that they
// all keep the same rules: the hooks run in list order; the first failure ends the pass, the interceptors
// after it are not asked, and its error is the answer; on success the answer is the object the context
// holds (hooks change it in place, no hook can swap it). A pass without the object it is about fails with
// a validation error instead of handing hooks an empty pointer.
ModifyRequestOutcome RunBeforeSigning(const InterceptorList& interceptors, InterceptorContext& context);
ModifyRequestOutcome RunBeforeSending(const InterceptorList& interceptors, InterceptorContext& context);
ModifyResponseOutcome RunBeforeParsing(const InterceptorList& interceptors, InterceptorContext& context);

}  // namespace forgel::interceptor
