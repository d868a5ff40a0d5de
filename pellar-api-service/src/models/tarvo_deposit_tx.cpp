#include "models/tarvo_deposit_tx.hpp"
