-- Spawns every client as it joins, so the load bots get a player to sync.
-- A bot names its dimension at the end of its name ("bot007.d2"); the bots
-- move their players to their own paths with their first sync.
local warned = false

addEventHandler("OnPlayerJoined", function(event, client)
    if spawnPlayer == nil then
        if not warned then
            print("loadbots: this server has no spawnPlayer; run the bots with --no-spawn")
            warned = true
        end
        return
    end
    local dimension = tonumber(string.match(client.name, "%.d(%d+)$")) or 0
    spawnPlayer(client, Vec3(0, 0, 20), 0.0, 0, 0, dimension)
end)

-- The world benchmark's scenery: the console variables loadbots_elements (how
-- many), loadbots_dimensions (spread over 0..N-1) and loadbots_area (the side
-- of the square around the map's centre) place objects, and every eighth a
-- vehicle, at fixed pseudo-random spots, so runs see the same world.
local function cvarNumber(name, default)
    local value = server.getCVar(name)
    return value ~= nil and tonumber(value) or default
end

local count = math.floor(cvarNumber("loadbots_elements", 0))
local dimensions = math.max(1, math.floor(cvarNumber("loadbots_dimensions", 1)))
local side = cvarNumber("loadbots_area", 4000)
local seed = 12345
local function scatter()
    seed = (seed * 1664525 + 1013904223) % 4294967296
    return (seed / 4294967296 - 0.5) * side
end

local made = 0
for i = 1, count do
    local position = Vec3(scatter(), scatter(), 10)
    local element
    if i % 8 == 0 then
        element = gta.createVehicle(VEHICLE_INFERNUS or 101, position)
    else
        element = gta.createObject(1319, position)
    end
    if element == nil then
        break -- the registry is full
    end
    element.dimension = (i - 1) % dimensions
    made = made + 1
end
if count > 0 then
    print(string.format("loadbots: placed %d elements in %d dimensions over %g m", made, dimensions, side))
end
