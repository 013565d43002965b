/*
 * Turns the command line into a Config: each of the two bare flags sets one field, and every other
 * option takes the next argument and stores it after checking its range or form. Fields whose
 * options are not given keep the values the caller set. Whether an option name is known is decided
 * against the usage text, so Usage and the if-chain below must list the same options. Any failure
 * returns false with a message in *error, and so does --help, with the usage text as the message.
 */
#include <cstring>
#include <sstream>

#include "tools/kalvo-line/Exchange.h"

namespace kalvo::line {

// This text is also the list of valid options: ParseOptions looks each option up with a blank on
// either side, so a new option must appear that way, as --b1, --b2 and --b3 do on their shared
// line.
std::string Usage() {
  return "usage: kalvo-line [options]\n"
         "  --port N                 TCP port on 127.0.0.1 (default 0: chosen by the system)\n"
         "  --port-file FILE         write the port number to FILE\n"
         "  --control PATH           Unix control socket taking commands\n"
         "  --no-stdin               do not read commands from standard input\n"
         "  --script FILE            run a script of timed commands\n"
         "  --trace FILE             decoded trace of every message ('-' for stderr)\n"
         "  --trace-us               trace times in microseconds instead of milliseconds\n"
         "  --events FILE            event log, one line per event\n"
         "  --record-dir DIR         where call-N.wav/.line/.times go (default .)\n"
         "  --record-format F        alaw (default) or pcm16\n"
         "  --appl-ids FIRST-LAST    application ids to hand out (default: 16 from the port)\n"
         "  --appl-id-claims FILE    where the ids handed out are claimed machine-wide\n"
         "                           (default /dev/shm/kalvo-line.appl-ids)\n"
         "  --controllers N          number of controllers (default 1)\n"
         "  --b-channels N[,N...]    B channels per controller (default 2)\n"
         "  --global-options X       profile words (hexadecimal allowed):\n"
         "  --b1 X --b2 X --b3 X       global options, B1/B2/B3 protocol support\n"
         "  --ring SECONDS           a caller gives up after ringing this long (default 30)\n"
         "  --block N                caller audio per DATA_B3_IND, 1..2048 (default 160)\n"
         "  --data-conf-delay MS     delay of every DATA_B3_CONF (default 0)\n"
         "  --data-conf-info X       Info of every DATA_B3_CONF (default 0)\n"
         "  --supported-services X   word answered to FACILITY_REQ get supported services\n"
         "  --line-state HEX         manufacturer data answered to MANUFACTURER_REQ\n";
}

// Walks argv once from index 1 and stops at the first problem. A repeated option overwrites the
// earlier value, and --b-channels starts its list over each time.
bool ParseOptions(int argc, char** argv, Config* config, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      *error = Usage();
      return false;
    }
    if (opt == "--no-stdin") {
      config->readStdin = false;
      continue;
    }
    if (opt == "--trace-us") {
      config->traceMicroseconds = true;
      continue;
    }
    // Every option that takes a value appears in the usage text with it.
    if (opt.rfind("--", 0) != 0 || Usage().find(" " + opt + " ") == std::string::npos) {
      *error = "unknown option " + opt + "\n" + Usage();
      return false;
    }
    // Only the two flags above stand alone. Every other option that passed the usage check takes
    // the following argument, which is consumed even if it begins with --.
    if (i + 1 >= argc) {
      *error = opt + " needs a value\n" + Usage();
      return false;
    }
    std::string value = argv[++i];
    long long v = 0;
    // Accepts the value only within lo..hi inclusive and leaves it in v. On failure it writes the
    // reason, and the caller returns false. ParseNumber accepts a 0x prefix, so --port 0x1f90
    // gives 8080.
    auto number = [&](long long lo, long long hi) {
      if (ParseNumber(value, &v) && v >= lo && v <= hi) return true;
      *error = opt + ": bad value '" + value + "'";
      return false;
    };
    if (opt == "--port") {
      if (!number(0, 65535)) return false;
      config->port = static_cast<int>(v);
    } else if (opt == "--port-file") {
      config->portFile = value;
    } else if (opt == "--control") {
      config->controlPath = value;
    } else if (opt == "--script") {
      config->scriptPath = value;
    } else if (opt == "--trace") {
      config->tracePath = value;
    } else if (opt == "--events") {
      config->eventsPath = value;
    } else if (opt == "--record-dir") {
      config->recordDir = value;
    } else if (opt == "--record-format") {
      if (value == "alaw")
        config->recordFormat = RecordFormat::ALaw;
      else if (value == "pcm16")
        config->recordFormat = RecordFormat::Pcm16;
      else
        return *error = opt + ": alaw or pcm16", false;
    } else if (opt == "--appl-ids") {
      // Splits at the first dash, so 3-20 gives first 3 and last 20. A lone number, a reversed
      // range such as 20-3, or either end outside 1..1023 is refused.
      std::size_t dash = value.find('-');
      long long first = 0, last = 0;
      if (dash == std::string::npos || !ParseNumber(value.substr(0, dash), &first) ||
          !ParseNumber(value.substr(dash + 1), &last) || first < 1 || last > 1023 || first > last) {
        *error = opt + ": FIRST-LAST within 1-1023";
        return false;
      }
      config->firstApplId = static_cast<unsigned>(first);
      config->lastApplId = static_cast<unsigned>(last);
    } else if (opt == "--appl-id-claims") {
      config->applIdClaimsPath = value;
    } else if (opt == "--controllers") {
      if (!number(1, 127)) return false;
      config->controllers = static_cast<unsigned>(v);
    } else if (opt == "--b-channels") {
      // Each comma-separated count becomes one entry, so 2,30 gives the entries 2 and 30. Zero is
      // accepted, an empty part as in 2,,3 fails, and an empty value yields no entries and is
      // refused below.
      config->bChannels.clear();
      std::stringstream ss(value);
      std::string part;
      while (std::getline(ss, part, ',')) {
        if (!ParseNumber(part, &v) || v < 0 || v > 0xFFFF)
          return *error = opt + ": N[,N...]", false;
        config->bChannels.push_back(static_cast<unsigned>(v));
      }
      if (config->bChannels.empty()) return *error = opt + ": N[,N...]", false;
    } else if (opt == "--global-options" || opt == "--b1" || opt == "--b2" || opt == "--b3" ||
               opt == "--supported-services") {
      // The five profile words share one range check up to 0xFFFFFFFF, so narrowing to 32 bits
      // loses nothing.
      if (!number(0, 0xFFFFFFFFLL)) return false;
      auto w = static_cast<std::uint32_t>(v);
      if (opt == "--global-options")
        config->globalOptions = w;
      else if (opt == "--b1")
        config->b1Support = w;
      else if (opt == "--b2")
        config->b2Support = w;
      else if (opt == "--b3")
        config->b3Support = w;
      else
        config->supportedServices = w;
    } else if (opt == "--ring") {
      // ParseSeconds rounds to the nearest millisecond, so --ring 2.5 stores 2500.
      if (!ParseSeconds(value, &config->ringMs)) return *error = opt + ": seconds", false;
    } else if (opt == "--block") {
      if (!number(1, 2048)) return false;
      config->blockSize = static_cast<unsigned>(v);
    } else if (opt == "--data-conf-delay") {
      if (!number(0, 600000)) return false;
      config->dataConfDelayMs = v;
    } else if (opt == "--data-conf-info") {
      if (!number(0, 0xFFFF)) return false;
      config->dataConfInfo = static_cast<unsigned>(v);
    } else if (opt == "--line-state") {
      std::vector<unsigned char> bytes;
      // Allows at most 200 bytes. Blanks, colons or commas may separate the byte pairs, so 01:02
      // and 0102 give the same two bytes.
      if (!ParseHexBytes(value, &bytes) || bytes.size() > 200)
        return *error = opt + ": hex bytes", false;
      config->lineState.assign(bytes.begin(), bytes.end());
    } else {
      *error = "unknown option " + opt + "\n" + Usage();
      return false;
    }
  }
  return true;
}

}  // namespace kalvo::line
