#pragma once
// The base of every signature policy: the readers of signed messages take any policy, and the
// signature code behind them recognises the kinds it can apply.

class SignatureAcceptancePolicy {
 public:
  virtual ~SignatureAcceptancePolicy() = default;
};
