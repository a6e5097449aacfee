#pragma once
// The command and status codes of the frame (command byte, status byte) as
// the two services and their clients speak them. Every reply echoes the
// command byte of its request.
#include <cstdint>
#include <string_view>

namespace corvano {

// Commands of the gateway (VrexWsService).
enum GatewayCommand : uint8_t { kCmdSend = 0, kCmdCheck = 1, kCmdGet = 2, kCmdDelete = 3, kCmdTest = 4 };
// Reply statuses of the gateway.
enum GatewayStatus : uint8_t { kStatusNotPresent = 1, kStatusDone = 2, kStatusPending = 3 };

// Commands of the VPN connection service (Lunvek).
enum class LunvekCommand : uint8_t { Test = 0, Connect = 1, Stop = 2 };
// Reply statuses of the VPN connection service.
inline constexpr uint8_t kLunvekStatusFailed = 1;
inline constexpr uint8_t kLunvekStatusDone = 2;

// The answer of both services to TEST.
inline constexpr std::string_view kTestReply = "RISPOSTA AL TEST DI CONNESSIONE";

}  // namespace corvano
