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
