// pellar-sandbox: every outside service of the API service on loopback ports, seeded from a
// scenario file, so that the service runs whole on one machine.
//
//   pellar-sandbox serve [--scenario FILE] [--env-file FILE]
//       Serves until SIGINT or SIGTERM. Prints where each service listens and, with
//       --env-file, writes the service's variables pointing at them (shell export lines).
//   pellar-sandbox sign --user [--scenario FILE]
//       Reads a base64 transaction on stdin and prints it signed by the scenario's user.
//   pellar-sandbox consume CHAIN_ID [--wait SECONDS]
//       Binds the queue "pellar-sandbox-CHAIN_ID" to the intent execution exchange for that
//       routing key and prints, one a line, every message it holds (waiting up to SECONDS
//       for the first one). The broker and exchange come from INTENT_EXECUTION_AMQP_URL (or
//       PELLAR_TEST_AMQP_URL) and INTENT_EXECUTION_EXCHANGE (default "intent_execution").
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pellar_runtime/base64.hpp"
#include "sandbox_world.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "test_support/broker_client.hpp"

namespace {

#ifndef PELLAR_SANDBOX_SCENARIO
#define PELLAR_SANDBOX_SCENARIO "test-support/sandbox/default.json"
#endif

int usage() {
  std::cerr << "usage: pellar-sandbox serve [--scenario FILE] [--env-file FILE]\n"
               "       pellar-sandbox sign --user [--scenario FILE]\n"
               "       pellar-sandbox consume CHAIN_ID [--wait SECONDS]\n";
  return 2;
}

std::string option(const std::vector<std::string>& args, const std::string& name, std::string fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}

bool flag(const std::vector<std::string>& args, const std::string& name) {
  for (const auto& arg : args) {
    if (arg == name) return true;
  }
  return false;
}

int serve(const std::vector<std::string>& args) {
  // Blocked before any thread starts, so that every thread leaves them to sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto scenario = pellar_sandbox::load_scenario(option(args, "--scenario", PELLAR_SANDBOX_SCENARIO));
  if (!scenario) {
    std::cerr << "pellar-sandbox: " << scenario.error() << "\n";
    return 1;
  }
  pellar_sandbox::SandboxWorld world(std::move(*scenario));
  for (const auto& [what, url] : world.listening()) std::cout << "sandbox: " << what << " at " << url << "\n";
  const std::string env_file = option(args, "--env-file", "");
  if (!env_file.empty()) {
    std::ofstream out(env_file, std::ios::trunc);
    for (const auto& [name, value] : world.service_variables()) out << "export " << name << "='" << value << "'\n";
    if (!out) {
      std::cerr << "pellar-sandbox: cannot write " << env_file << "\n";
      return 1;
    }
  }
  std::cout << "sandbox: ready (user " << world.user_address() << ")" << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  std::cout << "sandbox: stopped" << std::endl;
  return 0;
}

int sign(const std::vector<std::string>& args) {
  if (!flag(args, "--user")) return usage();
  auto scenario = pellar_sandbox::load_scenario(option(args, "--scenario", PELLAR_SANDBOX_SCENARIO));
  if (!scenario) {
    std::cerr << "pellar-sandbox: " << scenario.error() << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  auto signed_text = pellar_sandbox::sign_as(scenario->user, text);
  if (!signed_text) {
    std::cerr << "pellar-sandbox: " << signed_text.error() << "\n";
    return 1;
  }
  std::cout << *signed_text << "\n";
  return 0;
}

int consume(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  const std::string chain_id = args[0];
  if (chain_id.empty() || chain_id.find_first_not_of("0123456789") != std::string::npos) return usage();
  const char* url = std::getenv("INTENT_EXECUTION_AMQP_URL");
  if (url == nullptr || *url == '\0') url = std::getenv("PELLAR_TEST_AMQP_URL");
  if (url == nullptr || *url == '\0') {
    std::cerr << "pellar-sandbox: set INTENT_EXECUTION_AMQP_URL (or source the run's env file)\n";
    return 1;
  }
  const char* exchange = std::getenv("INTENT_EXECUTION_EXCHANGE");
  const std::string exchange_name = exchange != nullptr && *exchange != '\0' ? exchange : "intent_execution";
  const int wait_seconds = std::atoi(option(args, "--wait", "0").c_str());
  try {
    test_support::BrokerClient broker(url);
    const std::string queue = "pellar-sandbox-" + chain_id;
    broker.declare_queue(queue, true);
    broker.bind(queue, exchange_name, chain_id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
    std::size_t printed = 0;
    for (;;) {
      for (const auto& message : broker.drain(queue)) {
        std::cout << message.body << "\n";
        ++printed;
      }
      if (printed > 0 || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::cout.flush();
    std::cerr << "pellar-sandbox: " << printed << " message(s) on " << queue << " (bound to " << exchange_name
              << " with key " << chain_id << "; later messages are kept there)\n";
  } catch (const std::exception& error) {
    std::cerr << "pellar-sandbox: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "serve") return serve(args);
  if (command == "sign") return sign(args);
  if (command == "consume") return consume(args);
  return usage();
}
