-- Free roam: every player who joins is spawned at a street corner of the
-- server's game and may then call up a vehicle, go to a friend, and change
-- the weather and the clock for everyone. Type /commands in the game for the list.

-- Where players appear, per game: a few open streets picked from each map.
-- (Bully has no vehicles and no weather list here, so only spawning works there.)
local SPAWN_POINTS = {
    [GAME_GTA_III] = {
        {883.5, -308.2, 8.6},    -- Portland, outside the safehouse
        {902.0, -425.0, 15.0},   -- Portland, Saint Mark's
        {104.0, -1264.0, 26.2},  -- Staunton Island, Belleville Park
        {-666.2, -1.6, 18.8},    -- Shoreside Vale, Wichita Gardens
    },
    [GAME_GTA_VC] = {
        {219.0, -1276.0, 12.1},  -- Ocean Beach, outside the Ocean View Hotel
        {-378.8, -537.4, 17.3},  -- Starfish Island, the Vercetti Estate drive
        {-1430.0, -804.0, 14.9}, -- Escobar International, the terminal
    },
    [GAME_GTA_SA] = {
        {2495.3, -1687.5, 13.5}, -- Los Santos, Grove Street
        {1743.0, -1862.0, 13.6}, -- Los Santos, Unity Station
        {-1973.0, 118.0, 27.7},  -- San Fierro, Cranberry Station
        {2027.4, 1008.1, 10.8},  -- Las Venturas, The Strip
    },
    [GAME_GTA_IV] = {
        {893.0, -500.0, 14.8},   -- Broker, Hove Beach
        {-341.4, 1144.8, 14.8},  -- Algonquin
    },
    [GAME_BULLY] = {
        {270.0, -110.0, 6.4},    -- Bullworth Academy, by the boys' dormitory
        {560.0, -470.0, 4.8},    -- Bullworth Town
    },
}

-- GTA IV's default model is not a person; its multiplayer model is. Game
-- constants exist only on a server of that game, so a missing one is nil.
local PLAYER_MODEL = (server.game == GAME_GTA_IV and PED_M_Y_MULTIPLAYER) or 0
local RESPAWN_DELAY_MS = 3000

-- The game's vehicles and weathers, read from its VEHICLE_* and WEATHER_*
-- constants, which are ordinary globals in every script.
local vehicleByName, vehicleNameByModel, highestWeather = {}, {}, nil
for name, value in pairs(_G) do
    local vehicle = type(value) == "number" and name:match("^VEHICLE_(.+)$")
    if vehicle then
        -- "FBI_CAR" is found as "fbicar", "fbi_car" and "FBI_CAR" alike (the
        -- parentheses keep gsub's first result, the text, and drop its count).
        vehicleByName[(vehicle:lower():gsub("_", ""))] = value
        vehicleNameByModel[value] = (vehicle:lower():gsub("_", " "))
    elseif type(value) == "number" and name:match("^WEATHER_") then
        highestWeather = math.max(highestWeather or 0, value)
    end
end

math.randomseed(os.time())

-- What each player has: their vehicle and a pending respawn, by client index.
local vehicles, respawnTimers = {}, {}

-- Answers whoever typed a command: a player in the chat, the console in the log.
local function reply(client, text)
    if client == nil or client.console then
        print(text)
    else
        messageClient(text, client, COLOUR_YELLOW)
    end
end

-- Tells everyone in the game, and keeps a line in the server's log.
local function announce(text)
    message(text, COLOUR_AQUA)
    print(text)
end

-- The caller's player, or nil after telling them why there is none.
local function playerOf(client)
    if client == nil or client.console then
        reply(client, "This command is for players in the game.")
        return nil
    end
    if client.player == nil then
        reply(client, "You have no player yet; wait until you are spawned.")
        return nil
    end
    return client.player
end

local function spawn(client)
    local points = SPAWN_POINTS[server.game]
    if points == nil then
        print("freeroam: no spawn points for game " .. tostring(server.game))
        return
    end
    local point = points[math.random(#points)]
    spawnPlayer(client, Vec3(point[1], point[2], point[3]), 0.0, PLAYER_MODEL)
end

addEventHandler("OnPlayerJoined", function(event, client)
    messageClient("Welcome to free roam, " .. client.name .. "! Type /commands to see what you can do.",
        client, COLOUR_LIME)
    messageAllExcept(client.name .. " joined the server.", client, COLOUR_SILVER)
    spawn(client)
end)

-- Any ped may die; only players come back, once, after a short wait.
addEventHandler("OnPedWasted", function(event, ped)
    local client = ped:isType(ELEMENT_PLAYER) and getClientFromPlayerElement(ped)
    if not client or respawnTimers[client.index] then
        return
    end
    messageClient("Wasted! You will be back in a moment.", client, COLOUR_RED)
    respawnTimers[client.index] = setTimeout(function()
        respawnTimers[client.index] = nil
        spawn(client)
    end, RESPAWN_DELAY_MS)
end)

-- A player who leaves takes their vehicle and their pending respawn along.
addEventHandler("OnPlayerQuit", function(event, client, reason)
    if respawnTimers[client.index] then
        clearTimeout(respawnTimers[client.index])
        respawnTimers[client.index] = nil
    end
    if vehicles[client.index] then
        destroyElement(vehicles[client.index])
        vehicles[client.index] = nil
    end
end)

-- /vehicle NAME|MODEL: a vehicle beside you, and you at its wheel.
local function vehicleCommand(command, parameters, client)
    local player = playerOf(client)
    if player == nil then
        return
    end
    local wanted = parameters:match("^%s*(.-)%s*$")
    if wanted == "" then
        reply(client, "Usage: /" .. command .. " NAME|MODEL, for example /" .. command .. " infernus")
        return
    end
    if next(vehicleNameByModel) == nil then
        reply(client, "Sorry, this game has no vehicles to call up.")
        return
    end
    local model = math.tointeger(tonumber(wanted)) or vehicleByName[(wanted:lower():gsub("[_%s]", ""))]
    if model == nil or vehicleNameByModel[model] == nil then
        reply(client, "Unknown vehicle '" .. wanted .. "'. Usage: /" .. command .. " NAME|MODEL")
        return
    end

    if vehicles[client.index] then
        destroyElement(vehicles[client.index])
    end
    -- Four metres to the player's right, facing the same way (heading 0 looks along +y).
    local position, heading = player.position, player.heading
    local vehicle = gta.createVehicle(model,
        Vec3(position.x + 4 * math.cos(heading), position.y + 4 * math.sin(heading), position.z))
    vehicle.heading = heading
    vehicles[client.index] = vehicle
    player:warpIntoVehicle(vehicle, 0)
    reply(client, "Here is your " .. vehicleNameByModel[model] .. " (model " .. model .. ").")
end
addCommandHandler("vehicle", vehicleCommand)
addCommandHandler("v", vehicleCommand)

-- The client a player means: a client index, or the start of a name (any case).
local function findClient(wanted)
    local index = math.tointeger(tonumber(wanted))
    if index then
        return index >= 0 and index < 256 and getClient(index) or nil
    end
    local found = nil
    for _, other in ipairs(getClients()) do
        if other.name:lower() == wanted:lower() then
            return other
        end
        if other.name:lower():sub(1, #wanted) == wanted:lower() then
            if found then
                return nil, "More than one player's name starts with '" .. wanted .. "'."
            end
            found = other
        end
    end
    return found
end

-- /goto PLAYER: next to another player, in their interior.
addCommandHandler("goto", function(command, parameters, client)
    local player = playerOf(client)
    if player == nil then
        return
    end
    local wanted = parameters:match("^%s*(.-)%s*$")
    if wanted == "" then
        reply(client, "Usage: /goto PLAYER (a name, its start, or a client index)")
        return
    end
    local target, problem = findClient(wanted)
    if target == nil then
        reply(client, (problem or "No player '" .. wanted .. "'.") .. " Usage: /goto PLAYER")
        return
    end
    if target == client or target.index == client.index then
        reply(client, "You are already where you are.")
        return
    end
    if target.player == nil then
        reply(client, target.name .. " has not spawned yet.")
        return
    end
    local position = target.player.position
    player.interior = target.player.interior
    player.position = Vec3(position.x + 2, position.y, position.z)
    reply(client, "You went to " .. target.name .. ".")
    messageClient(client.name .. " came to you.", target, COLOUR_SILVER)
end)

-- /weather ID: a new weather for everyone, among the game's WEATHER_* values.
addCommandHandler("weather", function(command, parameters, client)
    if highestWeather == nil then
        reply(client, "Sorry, this game has no weather list to choose from.")
        return
    end
    local weather = math.tointeger(tonumber(parameters))
    if weather == nil or weather < 0 or weather > highestWeather then
        reply(client, "Usage: /weather ID, where ID is 0 to " .. highestWeather)
        return
    end
    gta.forceWeather(weather)
    announce((client and client.name or "The console") .. " changed the weather to " .. weather .. ".")
end)

-- /time HH[:MM]: the clock for everyone.
addCommandHandler("time", function(command, parameters, client)
    -- "18" or "18:30"; anything else is refused.
    local hour, minute = parameters:match("^%s*(%d+)%s*$"), "0"
    if hour == nil then
        hour, minute = parameters:match("^%s*(%d+):(%d+)%s*$")
    end
    hour, minute = math.tointeger(tonumber(hour or "")), math.tointeger(tonumber(minute or ""))
    if hour == nil or minute == nil or hour > 23 or minute > 59 then
        reply(client, "Usage: /time HH[:MM], for example /time 18 or /time 6:30")
        return
    end
    gta.time.hour = hour
    gta.time.minute = minute
    announce(string.format("%s set the time to %02d:%02d.", client and client.name or "The console", hour, minute))
end)

addCommandHandler("commands", function(command, parameters, client)
    for _, line in ipairs({
        "/vehicle NAME|MODEL (or /v): a vehicle of your own, e.g. /v infernus",
        "/goto PLAYER: go to another player (name or client index)",
        "/weather ID: change the weather for everyone",
        "/time HH[:MM]: set the clock for everyone",
    }) do
        reply(client, line)
    end
end)

-- Started by hand while players are already in the game: give them a player too.
for _, client in ipairs(getClients()) do
    if client.player == nil then
        spawn(client)
    end
end
